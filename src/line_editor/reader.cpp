// The byte-exact reader: the editor's reads, a character at a time in the
// user's encoding, with every byte typed kept, and the line's bytes given
// back as they were typed.
#include "editor.h"

#include "ready.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace line_editing {

// Whether more input waits now: the bytes the terminal holds are counted
// once for as many reads, not asked for before each.
bool more_waiting(Editor& ed)
{
    Reader& reader = ed.reader;
    if (reader.typed_count > 0 || reader.waiting > 0) return true;
    int n = 0;
    if (::ioctl(0, FIONREAD, &n) != 0) return input_waiting(0);
    reader.waiting = static_cast<std::size_t>(std::max(n, 0));
    return n > 0;
}

namespace {

// A byte that is no character in the user's encoding stands in the line
// as a code of its own, which the editor shows as such and deletes whole,
// and goes to the program as the byte it was.
constexpr wchar_t stray_bytes = 0xdc00; // surrogates: never a decoded character

bool is_stray_byte(wchar_t c) { return c >= stray_bytes && c <= stray_bytes + 0xff; }

// The next character of the bytes held, false when more are needed. A
// byte that begins no character is one on its own, and the bytes after it
// are read again.
bool take_character(Editor& ed, wchar_t* c)
{
    Held_bytes& held = ed.reader.held;
    if (held.count == 0) return false;
    std::mbstate_t state{};
    std::size_t used = std::mbrtowc(c, held.bytes, held.count, &state);
    if (used == static_cast<std::size_t>(-2) && held.count < MB_CUR_MAX) return false;
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
        *c = stray_bytes + static_cast<unsigned char>(held.bytes[0]);
        used = 1;
    }
    used = std::max<std::size_t>(used, 1); // a NUL byte
    held.count -= used;
    std::memmove(held.bytes, held.bytes + used, held.count);
    return true;
}

// Whether the insertion of the last character returned has failed. A line
// that kept its length may have had no room to grow; the editor's own
// insertion, undone at once, tells.
bool insertion_failed(Editor& ed)
{
    Inserts& inserts = ed.reader.inserts;
    const LineInfoW* li = line_info(ed);
    std::ptrdiff_t length = li->lastchar - li->buffer;
    bool kept = inserts.pending && length == inserts.length;
    inserts.length = length;
    if (!kept) return false;
    if (!insert_at_cursor(ed, L" ")) return true;
    delete_before_cursor(ed, 1);
    return false;
}

// Notes whether `c` goes into the line: a printable character that is not
// part of a key's escape sequence, as the keys read one.
void note_key(Editor& ed, wchar_t c)
{
    Inserts& inserts = ed.reader.inserts;
    Sequence before = inserts.key;
    inserts.key = advance_sequence(before, c);
    if (inserts.key == Sequence::broken) { // a key of its own
        before = Sequence::none;
        inserts.key = advance_sequence(before, c);
    }
    // Whether keys wait as a line may end (see read_ahead).
    if (c == L'\n' || c == L'\r') ed.reader.keys_left = more_waiting(ed);
    bool plain = before != Sequence::escape && before != Sequence::open;
    inserts.pending = plain && c >= 0x20 && c != 0x7f && c != 0x1b;
}

// The next of the keys handed back, if any.
bool take_pushed(Editor& ed, wchar_t* c)
{
    Pushed_keys& pushed = ed.reader.pushed;
    if (pushed.count != 0) {
        *c = pushed.keys[--pushed.count];
        return true;
    }
    const LineInfoW* li = line_info(ed);
    if (pushed.at == 0 && static_cast<std::size_t>(li->lastchar - li->buffer) > pushed.longest_line)
        pushed.times = 0;
    if (pushed.times == 0) return false;
    *c = pushed.repeated[pushed.at++];
    if (pushed.at == pushed.size) {
        pushed.at = 0;
        --pushed.times;
    }
    return true;
}

// A byte read ahead: typed while the screen asked the terminal where the
// cursor is, or after an ESC in a paste.
bool take_typed(Editor& ed, char& byte)
{
    Reader& reader = ed.reader;
    if (reader.typed_count == 0) return false;
    byte = reader.typed[0];
    std::memmove(reader.typed, reader.typed + 1, --reader.typed_count);
    return true;
}

// The row, from 1, that the terminal's answer to ESC [ 6 n gives, where
// the bytes from `from` to `end` end in it; 0 where they do not.
long answered_row(const char* from, const char* end)
{
    const char* p = end;
    if (p == from || p[-1] != 'R') return 0;
    --p;
    const char* column_end = p;
    while (p > from && std::isdigit(static_cast<unsigned char>(p[-1]))) --p;
    if (p == column_end || p == from || *--p != ';') return 0;
    const char* row_end = p;
    while (p > from && std::isdigit(static_cast<unsigned char>(p[-1]))) --p;
    if (p == row_end || p - from < 2 || p[-1] != '[' || p[-2] != '\x1b') return 0;
    long row = 0;
    for (; p < row_end; ++p) row = std::min(row * 10 + (*p - '0'), 100000L);
    return row;
}

// How long the terminal is given, in all, to say where the cursor is.
constexpr int answer_wait = 100; // milliseconds

int milliseconds_since(const timespec& start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                            (now.tv_nsec - start.tv_nsec) / 1000000);
}

} // namespace

// Keys typed before its answer are kept for the reader; an answer that
// comes too late is a sequence that no key sends, which the keys swallow
// whole.
long cursor_row(Editor& ed)
{
    Reader& reader = ed.reader;
    if (reader.unanswered) return -1;
    const std::size_t from = reader.typed_count;
    write_out("\x1b[6n");
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (reader.typed_count < std::size(reader.typed)) {
        int left = answer_wait - milliseconds_since(start);
        pollfd input{0, POLLIN, 0};
        int ready = left > 0 ? ::poll(&input, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::read(0, reader.typed + reader.typed_count, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        if (reader.waiting > 0) --reader.waiting;
        ++reader.typed_count;
        const char* end = reader.typed + reader.typed_count;
        if (long row = answered_row(reader.typed + from, end); row > 0) {
            while (reader.typed[--reader.typed_count] != '\x1b') {
            }
            return row - 1;
        }
    }
    reader.unanswered = true;
    return -1;
}

namespace {

// Whether a byte comes within the terminal's escape timing: the bytes of a
// key's sequence come together, a person's next key later.
constexpr int escape_wait = 100; // milliseconds

bool byte_follows(Editor& ed)
{
    if (more_waiting(ed)) return true;
    pollfd input{0, POLLIN, 0};
    int ready;
    do ready = ::poll(&input, 1, escape_wait);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// One byte from the terminal, waited for; false at its end or failure.
bool read_byte(Editor& ed, char& byte, ssize_t& n)
{
    while (true) {
        n = ::read(0, &byte, 1);
        if (n > 0) {
            if (ed.reader.waiting > 0) --ed.reader.waiting;
            return true;
        }
        if (n < 0 && errno == EINTR) return false; // a signal: looked at by the caller
        if (n < 0 && ready_after_waiting(0, POLLIN)) continue;
        return false;
    }
}

// Within a paste, whether the bytes after its ESC end it (ESC [ 2 0 1 ~):
// they are read ahead, and kept when they do not.
bool paste_ends(Editor& ed)
{
    constexpr char end[] = "[201~";
    constexpr std::size_t size = sizeof end - 1;
    Reader& reader = ed.reader;
    while (reader.typed_count < size && std::memcmp(reader.typed, end, reader.typed_count) == 0 &&
           byte_follows(ed)) {
        char byte;
        ssize_t n;
        if (!read_byte(ed, byte, n)) break;
        reader.typed[reader.typed_count++] = byte;
    }
    if (reader.typed_count < size || std::memcmp(reader.typed, end, size) != 0) return false;
    reader.typed_count -= size;
    std::memmove(reader.typed, reader.typed + size, reader.typed_count);
    return true;
}

// What becomes of character `c`, read whole: false where it is no key (an
// ESC alone outside a search, the end of a paste), which is dropped.
bool as_key(Editor& ed, wchar_t& c)
{
    Reader& reader = ed.reader;
    bool alone = reader.held.count == 0;
    if (reader.pasting) {
        if (c == 0x1b && alone && paste_ends(ed)) {
            reader.pasting = false;
            return false;
        }
        if (c == 0x03) { // Ctrl-C drops the line in a paste too: the way out of one never ended
            reader.pasting = false;
            return true;
        }
        if ((c < 0x20 && c != L'\r' && c != L'\n') || c == 0x7f) { // text: after a Ctrl-V
            reader.quoted = c;
            c = 026;
        }
        return true;
    }
    if (c != 0x1b || !alone || byte_follows(ed)) return true;
    if (!searching(ed)) return false; // Esc alone does nothing
    c = lone_escape;
    return true;
}

// Whether input waits; where none does, the line is drawn before the
// reader waits for a key, unless a question stands below it: a paste is
// drawn once it has arrived.
bool draw_unless_waiting(Editor& ed)
{
    if (more_waiting(ed)) return true;
    if (!asking(ed) && !ed.reader.probing) draw_line(ed);
    return false;
}

} // namespace

// Between lines the terminal reads whole lines, and keeps a Ctrl-D typed
// then as a NUL byte that ends a line, which it reads as the end of input
// only while it reads whole lines: once keys are read it is a NUL like any
// other. So where input waits as a line begins, its first byte is read
// before the editor reads keys; a read of none is that Ctrl-D, handed to
// the editor as the key it was.
//
// Keys that waited as the last line ended were typed as keys, and are
// read as keys: the terminal, as it went back to reading whole lines, took
// the last of them for a line's end, and a NUL there for a Ctrl-D.
//
// A Ctrl-C or Ctrl-Z typed between the look and the read would have the
// terminal throw away what waits, and the read would then wait for a whole
// line, with the terminal echoing as it does between lines: meanwhile the
// terminal keeps what it holds (NOFLSH), and is looked at again.
void read_ahead(Editor& ed)
{
    Held_bytes& held = ed.reader.held;
    const Pushed_keys& pushed = ed.reader.pushed;
    if (std::exchange(ed.reader.keys_left, false) || held.count != 0 ||
        ed.reader.typed_count != 0 || pushed.count != 0 || pushed.times != 0 || !input_waiting(0))
        return;
    termios modes{};
    if (tcgetattr(0, &modes) != 0) return;
    termios keeping = modes;
    keeping.c_lflag |= NOFLSH;
    bool kept = (modes.c_lflag & NOFLSH) != 0;
    if (!kept && tcsetattr(0, TCSANOW, &keeping) != 0) return;
    char byte;
    ssize_t n = input_waiting(0) ? ::read(0, &byte, 1) : -1;
    if (!kept) tcsetattr(0, TCSANOW, &modes);
    if (n >= 0) held.bytes[held.count++] = n == 1 ? byte : '\x04';
}

// A signal interrupts the wait without losing the line (SIGINT is Ctrl-C);
// a terminal left non-blocking by whoever started the program is waited
// for.
int read_character(EditLine* el, wchar_t* c)
{
    Our_code ours;
    Editor& ed = editor_of(el);
    Reader& reader = ed.reader;
    if (reader.probing) return 0;    // the start's check of the keys it pushes: no terminal read
    if (out_of_memory(ed)) return 0; // memory ran out in a key: the line ends, as the session
    if (insertion_failed(ed)) {
        note_out_of_memory(ed);
        return 0;
    }
    if (take_pushed(ed, c)) { // part of the key that pushed it: not counted, nor noted for undo
        note_key(ed, *c);
        return 1;
    }
    ++reader.characters_read;
    before_key(ed, reader.inserts.pending);
    if (out_of_memory(ed)) return 0;
    if (reader.quoted != 0) {
        *c = std::exchange(reader.quoted, 0);
        note_key(ed, *c);
        return 1;
    }
    while (true) {
        if (take_character(ed, c)) {
            if (!as_key(ed, *c)) continue;
            note_key(ed, *c);
            return 1;
        }
        if (catch_up_with_signals(ed)) { // Ctrl-C, as SIGINT
            *c = 03;
            note_key(ed, *c);
            return 1;
        }
        char byte;
        ssize_t n = 1;
        if (!take_typed(ed, byte)) {
            bool waiting = false;
            try {
                waiting = draw_unless_waiting(ed);
            } catch (
                ...) { // no memory to draw the line: the session ends as exhausted memory ends it
                note_out_of_memory(ed);
                return 0;
            }
            if (!waiting && !wait_for_input(ed)) continue;
            if (!read_byte(ed, byte, n)) {
                if (n < 0 && errno == EINTR) continue;
                return n == 0 ? 0 : -1;
            }
        }
        Held_bytes& held = reader.held;
        assert(held.count < std::size(held.bytes) && "no more bytes held than a character has");
        held.bytes[held.count++] = byte;
    }
}

std::size_t characters_read(const Editor& ed) { return ed.reader.characters_read; }

void begin_reading(Editor& ed)
{
    ed.reader.inserts = Inserts{};
    ed.reader.waiting = 0; // counted again: the terminal's input may have been read meanwhile
}

void forget_waiting(Editor& ed) { ed.reader.waiting = 0; }

void begin_paste(Editor& ed) { ed.reader.pasting = true; }

// The editor's store of keys pushed back is made in its start, whose
// failure it does not report. Read without the terminal, which is not
// touched.
bool pushed_keys_come_back(Editor& ed)
{
    EditLine* el = ed.session.el;
    ed.reader.probing = true;
    wchar_t c = 0;
    bool back =
        library([&] { return el_wpush(el, L"\001"), el_wgetc(el, &c) == 1; }) && c == L'\001';
    ed.reader.probing = false;
    return back;
}

// Each key pushes at most one more before it is read, a count its key
// once: the room is never short.
void push_keys(Editor& ed, std::wstring_view keys)
{
    Pushed_keys& pushed = ed.reader.pushed;
    assert(pushed.count + keys.size() <= std::size(pushed.keys) && "room for the keys pushed");
    for (std::size_t i = keys.size(); i > 0; --i) pushed.keys[pushed.count++] = keys[i - 1];
}

void repeat_key(Editor& ed, std::wstring_view key, std::size_t times, std::size_t longest_line)
{
    Pushed_keys& pushed = ed.reader.pushed;
    assert(pushed.times == 0 && "one count at a time");
    assert(!key.empty() && key.size() <= std::size(pushed.repeated) && "a key, bounded");
    std::copy(key.begin(), key.end(), pushed.repeated);
    pushed.size = key.size();
    pushed.at = 0;
    pushed.times = times;
    pushed.longest_line = longest_line;
}

// The line's bytes as they were typed. None of the characters fails to
// convert back: each came from the bytes in the same locale.
std::string line_bytes(const wchar_t* line, std::size_t n)
{
    std::string text;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const wchar_t* c = line; c < line + n; ++c) {
        if (is_stray_byte(*c)) {
            text += static_cast<char>(*c - stray_bytes);
            continue;
        }
        std::size_t size = std::wcrtomb(bytes, *c, &state);
        if (size != static_cast<std::size_t>(-1)) text.append(bytes, size);
    }
    return text;
}

} // namespace line_editing

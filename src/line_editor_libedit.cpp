// The line editor module on libedit's native interface: the keys as
// terminals send them, Tab completion, the reverse search, the signals that
// reach a line being edited, and the reader that hands every byte typed to
// libedit and back unchanged.
#include "line_editor_module.h"

#include "char_class.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <histedit.h>
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The editor, its history and what the callbacks need: one of each, for
// the one terminal the program has.
struct Editor {
    EditLine* el = nullptr;
    HistoryW* history = nullptr; // wide, as the line: bytes that are no character stay
    Completion_words words = nullptr;
    std::string prompt;
    bool dropped = false;
    bool too_long = false;      // the line's buffer could not grow
    bool typed_ahead = false;   // input was waiting when the line began
    bool asking = false;        // a question stands below the line: not drawn over
    FILE* complaints = nullptr; // what the editor has to say goes nowhere
    char* complaint_text = nullptr;
    std::size_t complaint_size = 0;
};
Editor editor;

// The signals that reach a line being edited, and what they find before.
constexpr int handled_signals[] = {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[std::size(handled_signals)];

// Set from the handlers, looked at by the reader between characters.
termios terminal_modes; // as the program found them
volatile std::sig_atomic_t editing = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// The bytes read of a character not yet whole.
struct Held_bytes {
    char bytes[MB_LEN_MAX];
    std::size_t count = 0;
};
Held_bytes held;

// What the reader saw of keys: a character that goes into the line makes it
// one longer, unless the editor's buffer could not grow.
enum class Key_state { plain, escape, sequence };
struct Inserts {
    Key_state key = Key_state::plain;
    bool pending = false; // the last character returned is to be inserted
    std::ptrdiff_t length = 0;
};
Inserts inserts;

constexpr int history_size = 1000;

const char* prompt_text(EditLine*) { return editor.prompt.c_str(); }

// The terminal's width in columns, as the editor last learnt it.
std::size_t terminal_width(EditLine* el)
{
    int columns = 0;
    if (el_get(el, EL_GETTC, "co", &columns) != 0 || columns <= 0) return 80;
    return static_cast<std::size_t>(columns);
}

// Beyond this many candidates the person is asked before they are listed.
constexpr std::size_t many_candidates = 100;

// Whether the person wants to see all `count` candidates: y or space, n or
// Delete, anything else asks again.
bool wants_all(EditLine* el, FILE* out, std::size_t count)
{
    std::fprintf(out, "\nDisplay all %zu possibilities? (y or n)", count);
    std::fflush(out);
    editor.asking = true;
    bool yes = false;
    wchar_t answer;
    while (el_wgetc(el, &answer) == 1) {
        yes = answer == L'y' || answer == L'Y' || answer == L' ';
        if (yes || answer == L'n' || answer == L'N' || answer == 0177 || answer == 03 ||
            answer == 07)
            break;
        el_beep(el);
    }
    editor.asking = false;
    if (!yes) std::fputc('\n', out);
    return yes;
}

// The candidates in sorted columns down the page, as many columns as fit
// the width, each as wide as the longest name and two blanks.
void list_in_columns(FILE* out, const std::vector<std::string>& words, std::size_t width)
{
    std::size_t longest = 0;
    for (const std::string& w : words) longest = std::max(longest, w.size());
    std::size_t column = longest + 2;
    std::size_t columns = std::max<std::size_t>(1, width / column);
    if (columns > 1 && columns * column == width) --columns; // the last one off the margin
    std::size_t rows = (words.size() + columns - 1) / columns;
    std::fputc('\n', out);
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t i = row; i < words.size(); i += rows) {
            std::fputs(words[i].c_str(), out);
            if (i + rows < words.size())
                std::fprintf(out, "%*s", static_cast<int>(column - words[i].size()), "");
        }
        std::fputc('\n', out);
    }
}

// Inserts the ASCII text of a name at the cursor.
unsigned char insert_name(EditLine* el, const std::string& text)
{
    std::wstring wide(text.begin(), text.end());
    return el_winsertstr(el, wide.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
}

// Tab: the name before the cursor is completed when one word fits, with a
// blank after it; taken as far as all that fit agree; and the candidates
// are listed when that adds nothing. The line is read wide, as the reader
// writes it: the narrow one drops a byte that is no character, which
// would join the letters around it into one word.
unsigned char complete_word(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    const wchar_t* start = li->cursor;
    while (start > li->buffer && continues_word(start[-1])) --start;
    while (start < li->cursor && !is_letter(*start)) ++start; // a name begins with a letter
    std::string typed;
    for (const wchar_t* c = start; c < li->cursor; ++c) typed += static_cast<char>(*c); // ASCII

    std::vector<std::string> fits;
    for (std::string& w : editor.words())
        if (w.compare(0, typed.size(), typed) == 0) fits.push_back(std::move(w));
    if (fits.empty()) return CC_ERROR;
    std::sort(fits.begin(), fits.end());
    fits.erase(std::unique(fits.begin(), fits.end()), fits.end());

    if (fits.size() == 1) {
        return insert_name(el, fits.front().substr(typed.size()) + ' ');
    }
    // Sorted, all of them share what the first and the last share.
    const std::string& first = fits.front();
    const std::string& last = fits.back();
    auto common = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
    if (common > typed.size()) {
        return insert_name(el, first.substr(typed.size(), common - typed.size()));
    }

    FILE* out = nullptr;
    el_get(el, EL_GETFP, 1, &out);
    if (fits.size() <= many_candidates || wants_all(el, out, fits.size()))
        list_in_columns(out, fits, terminal_width(el));
    std::fflush(out);
    return CC_REDISPLAY;
}

// No exception may cross the editor, a C library: running out of memory
// here only fails the completion.
unsigned char complete(EditLine* el, int)
{
    try {
        return complete_word(el);
    } catch (...) {
        return CC_ERROR;
    }
}

// Ctrl-C: the line is finished as Enter would finish it, so that the
// editor leaves the cursor below it, and then thrown away.
unsigned char drop_line(EditLine* el, int)
{
    editor.dropped = true;
    el_cursor(el, INT_MAX);
    el_push(el, "\n");
    return CC_REFRESH;
}

// Ctrl-Z, a key too while a line is edited: the terminal is put back as
// the shell expects it, the program stops, and once it goes on the line is
// drawn again for editing.
unsigned char suspend(EditLine* el, int)
{
    el_set(el, EL_PREP_TERM, 0);
    std::raise(SIGTSTP);
    el_set(el, EL_PREP_TERM, 1);
    continued = 0;
    return CC_REDISPLAY;
}

// Delete, and Ctrl-D within a line.
unsigned char delete_next_character(EditLine* el, int)
{
    const LineInfoW* li = el_wline(el);
    if (li->cursor == li->lastchar) return CC_ERROR;
    el_cursor(el, 1);
    el_deletestr(el, 1);
    return CC_REFRESH;
}

// Ctrl-D: the end of input on an empty line, otherwise a deletion; unlike
// the editor's own binding it writes nothing at the end.
unsigned char end_or_delete(EditLine* el, int c)
{
    const LineInfoW* li = el_wline(el);
    if (li->buffer == li->lastchar) return CC_EOF;
    return delete_next_character(el, c);
}

// The word keys take a word as the language does: letters, digits and '_'
// (the editor's own stop at blanks only). Each finds how many characters
// away the word's edge is.
int to_word_start(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    const wchar_t* p = li->cursor;
    while (p > li->buffer && !continues_word(p[-1])) --p;
    while (p > li->buffer && continues_word(p[-1])) --p;
    return static_cast<int>(li->cursor - p);
}

int to_word_end(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    const wchar_t* p = li->cursor;
    while (p < li->lastchar && !continues_word(*p)) ++p;
    while (p < li->lastchar && continues_word(*p)) ++p;
    return static_cast<int>(p - li->cursor);
}

unsigned char previous_word(EditLine* el, int)
{
    el_cursor(el, -to_word_start(el));
    return CC_CURSOR;
}

unsigned char next_word(EditLine* el, int)
{
    el_cursor(el, to_word_end(el));
    return CC_CURSOR;
}

unsigned char delete_previous_word(EditLine* el, int)
{
    el_deletestr(el, to_word_start(el));
    return CC_REFRESH;
}

unsigned char delete_next_word(EditLine* el, int)
{
    int n = to_word_end(el);
    el_cursor(el, n);
    el_deletestr(el, n);
    return CC_REFRESH;
}

unsigned char nothing(EditLine*, int) { return CC_NORM; }

// A key that does what one of the editor's control keys does is handed to
// the editor as that key, so that it keeps the editor's own behaviour.
template <wchar_t control_key> unsigned char as_key(EditLine* el, int)
{
    constexpr wchar_t keys[] = {control_key, L'\0'};
    el_wpush(el, keys);
    return CC_NORM;
}

// The escape sequences that keys send, after the escape: the usual forms
// of each key whatever TERM says, since terminals and multiplexers differ.
struct Key_sequence {
    const char* text;
    unsigned char (*action)(EditLine*, int);
};
// clang-format off
constexpr Key_sequence key_sequences[] = {
    {"[A", as_key<020>}, {"OA", as_key<020>},                 // Up: Ctrl-P
    {"[B", as_key<016>}, {"OB", as_key<016>},                 // Down: Ctrl-N
    {"[C", as_key<06>}, {"OC", as_key<06>},                   // Right: Ctrl-F
    {"[D", as_key<02>}, {"OD", as_key<02>},                   // Left: Ctrl-B
    {"[H", as_key<01>}, {"OH", as_key<01>},                   // Home: Ctrl-A
    {"[1~", as_key<01>}, {"[7~", as_key<01>},
    {"[F", as_key<05>}, {"OF", as_key<05>},                   // End: Ctrl-E
    {"[4~", as_key<05>}, {"[8~", as_key<05>},
    {"[3~", delete_next_character},                           // Delete
    {"[2~", nothing},                                         // Insert
    {"[5~", nothing}, {"[6~", nothing},                       // Page Up, Page Down
    {"[200~", nothing}, {"[201~", nothing},                   // a paste begins, ends
    {"[1;5C", next_word}, {"[1;3C", next_word},               // Ctrl-Right, Alt-Right
    {"[5C", next_word}, {"[3C", next_word}, {"Oc", next_word},
    {"[1;5D", previous_word}, {"[1;3D", previous_word},       // Ctrl-Left, Alt-Left
    {"[5D", previous_word}, {"[3D", previous_word}, {"Od", previous_word},
};
// clang-format on

// ESC [ or ESC O, and the rest of the sequence read here whole: its
// parameters up to the final character, so that a sequence no key above
// sends is swallowed, not typed in. `alt` for one that came after a
// further ESC, which makes an arrow move by a word.
unsigned char escape_sequence(EditLine* el, wchar_t lead, bool alt)
{
    std::string text(1, static_cast<char>(lead));
    constexpr std::size_t longest = 16; // none is longer; more is not a key
    wchar_t c;
    do {
        if (el_wgetc(el, &c) != 1) return CC_ERROR;
        if (c < 0x20 || c > 0x7e) { // no part of a sequence: a key of its own
            const wchar_t key[] = {c, L'\0'};
            el_wpush(el, key);
            return CC_ERROR;
        }
        if (text.size() < longest) text += static_cast<char>(c);
    } while (c < 0x40);
    if (alt && (text == "[C" || text == "OC")) return next_word(el, 0);
    if (alt && (text == "[D" || text == "OD")) return previous_word(el, 0);
    for (const Key_sequence& key : key_sequences)
        if (text == key.text) return key.action(el, 0);
    return CC_NORM;
}

unsigned char escape_sequence_key(EditLine* el, int lead)
{
    return escape_sequence(el, static_cast<wchar_t>(lead), false);
}

unsigned char alt_escape_sequence_key(EditLine* el, int lead)
{
    return escape_sequence(el, static_cast<wchar_t>(lead), true);
}

// Ctrl-R, the history searched backwards as the pattern is typed: the
// editor's own search puts the rest of an arrow's sequence into the line.
// The prompt says what is searched for; the line shows what was found.
// Each key of the search is read by a call of its own, which hands the
// editor Ctrl-R again to come back for the next one, so that the editor
// draws the line between keys.
struct Search {
    bool active = false;
    std::vector<std::wstring> lines; // the history, newest first, without line ends
    std::wstring pattern;
    std::size_t at = 0; // the line found, or where the search goes on
    bool failed = false;
    std::wstring before; // the line as it was, and its cursor
    std::size_t before_cursor = 0;
    std::string prompt;
};
Search search;

const char* search_prompt(EditLine*) { return search.prompt.c_str(); }

std::string narrowed(const std::wstring& s)
{
    std::string narrow;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : s) {
        std::size_t n = std::wcrtomb(bytes, c, &state);
        if (n != static_cast<std::size_t>(-1)) narrow.append(bytes, n);
    }
    return narrow;
}

std::vector<std::wstring> history_lines()
{
    std::vector<std::wstring> lines;
    HistEventW event;
    for (int r = history_w(editor.history, &event, H_FIRST); r != -1;
         r = history_w(editor.history, &event, H_NEXT)) {
        std::wstring line = event.str;
        if (!line.empty() && line.back() == L'\n') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line becomes `text`, the cursor at `cursor` characters into it.
void replace_line(EditLine* el, const std::wstring& text, std::size_t cursor)
{
    const LineInfoW* li = el_wline(el);
    el_cursor(el, static_cast<int>(li->lastchar - li->cursor));
    el_deletestr(el, static_cast<int>(li->lastchar - li->buffer));
    if (!text.empty()) el_winsertstr(el, text.c_str());
    el_cursor(el, -static_cast<int>(text.size() - std::min(cursor, text.size())));
}

// The newest line from `from` on that holds the pattern, shown; where none
// does, the last one found stays.
void find_from(EditLine* el, std::size_t from)
{
    for (std::size_t i = from; i < search.lines.size(); ++i) {
        std::size_t where = search.lines[i].find(search.pattern);
        if (where == std::wstring::npos) continue;
        search.at = i;
        search.failed = false;
        replace_line(el, search.lines[i], where);
        return;
    }
    search.failed = true;
    el_beep(el);
}

unsigned char end_search(EditLine* el)
{
    search = Search{};
    el_set(el, EL_PROMPT, prompt_text);
    return CC_REFRESH;
}

// One key of the search: false when it ends the search.
bool search_key(EditLine* el, wchar_t c)
{
    if (c == 07 || c == 03) { // Ctrl-G: the line as it was; Ctrl-C drops it as always
        replace_line(el, search.before, search.before_cursor);
        if (c == 03) el_wpush(el, L"\003");
        return false;
    }
    if (c == 022) { // Ctrl-R: further back
        if (search.failed || search.pattern.empty())
            el_beep(el);
        else
            find_from(el, search.at + 1);
    } else if (c == 0177 || c == 010) { // Backspace: a shorter pattern, from the newest line
        if (!search.pattern.empty()) search.pattern.pop_back();
        search.failed = false;
        if (!search.pattern.empty()) find_from(el, 0);
    } else if (c >= 0x20 && std::iswprint(static_cast<wint_t>(c))) {
        search.pattern += c;
        find_from(el, search.at);
    } else { // any other key ends the search on the line found, and then acts
        const wchar_t key[] = {c, L'\0'};
        el_wpush(el, key);
        return false;
    }
    return true;
}

unsigned char search_history(EditLine* el)
{
    if (!search.active) {
        const LineInfoW* li = el_wline(el);
        search.before.assign(li->buffer, li->lastchar);
        search.before_cursor = static_cast<std::size_t>(li->cursor - li->buffer);
        search.lines = history_lines();
        search.active = true;
        el_set(el, EL_PROMPT, search_prompt);
    } else {
        wchar_t c;
        if (el_wgetc(el, &c) != 1) {
            end_search(el);
            return CC_EOF;
        }
        if (!search_key(el, c)) return end_search(el);
    }
    search.prompt = (search.failed ? "(failed reverse-i-search)`" : "(reverse-i-search)`") +
                    narrowed(search.pattern) + "': ";
    el_wpush(el, L"\022");
    return CC_REFRESH;
}

unsigned char reverse_search(EditLine* el, int)
{
    try {
        return search_history(el);
    } catch (...) {
        return end_search(el);
    }
}

// A fatal signal, or a stop, while a line is edited finds the terminal as
// the program found it, and then takes its usual course; the program alone
// gets it, not the others in its process group.
void on_signal(int signal)
{
    if (signal == SIGWINCH) {
        resized = 1;
        return;
    }
    if (signal == SIGCONT) {
        continued = 1;
        return;
    }
    int saved_errno = errno;
    if (editing) tcsetattr(0, TCSADRAIN, &terminal_modes);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    struct sigaction ours {};
    sigaction(signal, &usual, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal);
    sigaction(signal, &ours, nullptr); // only a stop comes back here
    errno = saved_errno;
}

// Only signals that take their default course get a handler: one the
// program was started with ignored (nohup) stays ignored.
void handle_signals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        if (sigaction(handled_signals[i], nullptr, &saved_actions[i]) != 0 ||
            saved_actions[i].sa_handler != SIG_DFL)
            continue;
        // Between lines a Ctrl-C, typed a moment too early, is forgiven too.
        action.sa_handler = handled_signals[i] == SIGINT ? SIG_IGN : on_signal;
        sigaction(handled_signals[i], &action, nullptr);
    }
}

void restore_signals()
{
    for (std::size_t i = 0; i < std::size(handled_signals); ++i)
        sigaction(handled_signals[i], &saved_actions[i], nullptr);
}

// A byte that is no character in the user's encoding stands in the line
// as a code of its own, which the editor shows as such and deletes whole,
// and goes to the program as the byte it was.
constexpr wchar_t stray_bytes = 0xdc00; // surrogates: never a decoded character

bool is_stray_byte(wchar_t c) { return c >= stray_bytes && c <= stray_bytes + 0xff; }

// The width the editor gives a character on the screen.
int screen_width(wchar_t c)
{
    if (c < 0x20 || c == 0x7f) return 2; // ^X
    if (std::iswprint(static_cast<wint_t>(c))) return std::max(wcwidth(c), 0);
    return c > 0xffff ? 8 : 7; // \U+XXXX
}

// The columns of the prompt on the screen: during a search, the search's,
// whose pattern holds characters the person typed.
long prompt_width()
{
    if (!search.active) return static_cast<long>(editor.prompt.size()); // ASCII
    long width = static_cast<long>(search.prompt.size() - narrowed(search.pattern).size());
    for (wchar_t c : search.pattern) width += screen_width(c);
    return width;
}

// After a resize, a stop or a resize signal the line is drawn once more
// from its first row, which is cleared to the end of the screen first: the
// editor would draw it again where the cursor stands. The terminal has
// reflowed a wrapped line to its new width, as the common emulators do.
void redraw(EditLine* el)
{
    int columns = 0;
    el_get(el, EL_GETTC, "co", &columns);
    const LineInfoW* li = el_wline(el);
    long position = prompt_width();
    for (const wchar_t* p = li->buffer; p < li->cursor; ++p) position += screen_width(*p);
    FILE* out = nullptr;
    el_get(el, EL_GETFP, 1, &out);
    std::fputc('\r', out);
    std::fflush(out);
    for (long row = columns > 0 ? position / columns : 0; row > 0; --row)
        el_set(el, EL_ECHOTC, "up", nullptr);
    el_set(el, EL_ECHOTC, "cd", nullptr);
    el_set(el, EL_REFRESH);
}

// Under a question the line is drawn again once it is answered.
void catch_up(EditLine* el)
{
    if (continued) {
        continued = 0;
        el_set(el, EL_PREP_TERM, 0); // the modes were put back behind its back
        el_set(el, EL_PREP_TERM, 1);
        if (!editor.asking) redraw(el);
    }
    if (resized) {
        resized = 0;
        el_resize(el);
        if (!editor.asking) redraw(el);
    }
}

// The next character of the bytes held, false when more are needed. A
// byte that begins no character is one on its own, and the bytes after it
// are read again.
bool take_character(wchar_t* c)
{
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
bool insertion_failed(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    std::ptrdiff_t length = li->lastchar - li->buffer;
    bool kept = inserts.pending && length == inserts.length;
    inserts.length = length;
    if (!kept) return false;
    if (el_winsertstr(el, L" ") != 0) return true;
    el_deletestr(el, 1);
    return false;
}

// Notes whether `c` goes into the line: a printable character that is not
// part of a key's escape sequence.
void note_key(wchar_t c)
{
    bool plain = inserts.key == Key_state::plain;
    if (c == 0x1b)
        inserts.key = Key_state::escape;
    else if (inserts.key == Key_state::escape)
        inserts.key = c == '[' || c == 'O' ? Key_state::sequence : Key_state::plain;
    else if (inserts.key == Key_state::sequence && c >= 0x40 && c <= 0x7e)
        inserts.key = Key_state::plain;
    inserts.pending = plain && c >= 0x20 && c != 0x7f && c != 0x1b;
}

// Waits for a terminal left non-blocking by whoever started the program.
bool wait_for_input()
{
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{0, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, -1);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// The editor's reads, a character at a time in the user's encoding, every
// byte kept. A signal interrupts the wait without losing the line. A Ctrl-D
// typed between lines, while the terminal read whole lines, comes as a NUL
// byte: at the start of a line it is the Ctrl-D it was.
int read_character(EditLine* el, wchar_t* c)
{
    if (insertion_failed(el)) {
        editor.too_long = true;
        return 0;
    }
    while (true) {
        if (take_character(c)) {
            bool ahead = std::exchange(editor.typed_ahead, false);
            if (*c == 0 && ahead && el_wline(el)->lastchar == el_wline(el)->buffer) *c = 0x04;
            note_key(*c);
            return 1;
        }
        catch_up(el);
        char byte;
        ssize_t n = ::read(0, &byte, 1);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR || wait_for_input()) continue;
            return -1;
        }
        held.bytes[held.count++] = byte;
    }
}

// A key function of ours, by its wide name (see configure), bound to keys.
void add_key(EditLine* el, const wchar_t* name, const wchar_t* help,
             unsigned char (*function)(EditLine*, int), std::initializer_list<const wchar_t*> keys)
{
    el_wset(el, EL_ADDFN, name, help, function);
    for (const wchar_t* key : keys) el_wset(el, EL_BIND, key, name, nullptr);
}

// The keys beyond the editor's emacs set. Every escape sequence goes to
// one function, which reads it whole; Alt and a letter are ESC and the
// letter.
void bind_keys(EditLine* el)
{
    add_key(el, L"calc-escape-sequence", L"A key's escape sequence", escape_sequence_key,
            {L"\\e[", L"\\eO"});
    add_key(el, L"calc-alt-escape-sequence", L"Alt and a key's escape sequence",
            alt_escape_sequence_key, {L"\\e\\e[", L"\\e\\eO"});
    add_key(el, L"calc-previous-word", L"Back to a word's start", previous_word,
            {L"\\eb", L"\\eB"});
    add_key(el, L"calc-next-word", L"On to a word's end", next_word, {L"\\ef", L"\\eF"});
    add_key(el, L"calc-delete-next-word", L"Delete to a word's end", delete_next_word,
            {L"\\ed", L"\\eD"});
    add_key(el, L"calc-delete-previous-word", L"Delete back to a word's start",
            delete_previous_word, {L"\\e^?", L"\\e^H"});
    add_key(el, L"calc-reverse-search", L"Search the history backwards", reverse_search, {L"^R"});
    // Undoes what the editor keeps an undo of: in its emacs mode, Ctrl-U
    // and Ctrl-W only.
    el_set(el, EL_BIND, "^_", "vi-undo", nullptr);
}

void configure(EditLine* el)
{
    HistEventW event;
    history_w(editor.history, &event, H_SETSIZE, history_size);
    history_w(editor.history, &event, H_SETUNIQUE, 1);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_GETCFN, read_character);
    el_set(el, EL_PROMPT, prompt_text);
    el_wset(el, EL_HIST, history_w, editor.history);
    // The functions are added by their wide names, which the editor keeps
    // as they are; the narrow ones it copies and never frees.
    el_wset(el, EL_ADDFN, L"calc-complete", L"Complete a name", complete);
    el_set(el, EL_BIND, "^I", "calc-complete", nullptr);
    // Ctrl-C and Ctrl-Z are keys while a line is edited, not signals, so
    // that the editor finishes the line on the screen before it is dropped.
    el_set(el, EL_SETTY, "-d", "-isig", nullptr);
    el_wset(el, EL_ADDFN, L"calc-drop", L"Drop the statement", drop_line);
    el_set(el, EL_BIND, "^C", "calc-drop", nullptr);
    el_wset(el, EL_ADDFN, L"calc-suspend", L"Stop the program", suspend);
    el_set(el, EL_BIND, "^Z", "calc-suspend", nullptr);
    el_wset(el, EL_ADDFN, L"calc-end-or-delete", L"End of input or delete", end_or_delete);
    el_set(el, EL_BIND, "^D", "calc-end-or-delete", nullptr);
    el_set(el, EL_BIND, "^U", "vi-kill-line-prev", nullptr); // as other interpreters have it
    bind_keys(el);
}

bool open_editor()
{
    editor.complaints = open_memstream(&editor.complaint_text, &editor.complaint_size);
    if (editor.complaints == nullptr) return false;
    editor.el = el_init("calculator", stdin, stdout, editor.complaints);
    editor.history = history_winit();
    if (editor.el == nullptr || editor.history == nullptr) return false;
    // A TERM the terminal database lacks (a newer emulator, say, over ssh)
    // is driven as the ANSI terminal that nearly every emulator is; should
    // even that be missing, the editor's dumb fallback is no editor.
    std::fflush(editor.complaints);
    if (editor.complaint_size != 0) {
        std::rewind(editor.complaints);
        el_set(editor.el, EL_TERMINAL, "vt100");
        std::fflush(editor.complaints);
    }
    return std::ftell(editor.complaints) == 0;
}

bool is_blank_line(const wchar_t* s, int n)
{
    return std::all_of(s, s + n, [](wchar_t c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// The line's bytes as they were typed. None of the characters fails to
// convert back: each came from the bytes in the same locale.
void line_bytes(const wchar_t* line, int n, std::string& text)
{
    text.clear();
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
}

void stop();

bool start(Completion_words words)
{
    if (tcgetattr(0, &terminal_modes) != 0) return false;
    std::setlocale(LC_CTYPE, "");
    if (!open_editor()) {
        stop();
        std::setlocale(LC_CTYPE, "C");
        return false;
    }
    editor.words = words;
    configure(editor.el);
    handle_signals();
    return true;
}

void stop()
{
    if (editor.words != nullptr) restore_signals();
    if (editor.el != nullptr) el_end(editor.el);
    if (editor.history != nullptr) history_wend(editor.history);
    if (editor.complaints != nullptr) std::fclose(editor.complaints);
    std::free(editor.complaint_text);
    editor = Editor{};
}

Line_read read_line(const std::string& prompt, std::string& text)
{
    editor.prompt = prompt;
    editor.dropped = false;
    pollfd input{0, POLLIN, 0};
    editor.typed_ahead = held.count == 0 && ::poll(&input, 1, 0) > 0;
    inserts = Inserts{};
    int n = 0;
    editing = 1;
    const wchar_t* line = el_wgets(editor.el, &n);
    editing = 0;
    if (editor.too_long) return Line_read::too_long;
    if (editor.dropped) return Line_read::dropped;
    if (line == nullptr || n <= 0) return n == 0 ? Line_read::end : Line_read::failed;
    line_bytes(line, n, text);
    if (!is_blank_line(line, n)) {
        HistEventW event;
        history_w(editor.history, &event, H_ENTER, line);
    }
    return Line_read::line;
}

} // namespace

const Line_editor_entry calculator_line_editor{line_editor_version, start, stop, read_line};

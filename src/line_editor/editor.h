// The line editor module's one object of state and what its rooms offer one
// another. The editor, its history, the line being read, the reader's bytes,
// the search and the signals are held in one Editor, for the one terminal
// the program has, which is passed to every function that uses it (the
// editor's callbacks find it as the editor's client data). Each part is
// written by one room only, the one named at its type; the others go
// through that room's functions.
#pragma once

#include "editing/module_interface.h"

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <histedit.h>
#include <iterator>
#include <string>
#include <string_view>
#include <termios.h>
#include <utility>
#include <vector>

namespace line_editing {

struct Editor;
using Key_function = unsigned char (*)(Editor&, int);

// The longest escape sequence a key sends, from its [ or O to its final
// character: a longer one is no key. The longest key is that sequence
// after its ESC and Alt's (keys.cpp).
inline constexpr std::size_t longest_sequence = 16;
inline constexpr std::size_t longest_key = 2 + longest_sequence;

// Where a key's escape sequence stands as its characters come: after ESC;
// after ESC [ or ESC O, within its parameters; ended by its final
// character; or broken off by a character that is no part of one, which
// is a key of its own (keys.cpp).
enum class Sequence { none, escape, open, complete, broken };

// The bytes read of a character not yet whole (reader.cpp).
struct Held_bytes {
    char bytes[MB_LEN_MAX];
    std::size_t count = 0;
};

// What the reader saw of keys: a character that goes into the line makes it
// one longer, unless the editor's buffer could not grow (reader.cpp).
struct Inserts {
    Sequence key = Sequence::none;
    bool pending = false; // the last character returned is to be inserted
    std::ptrdiff_t length = 0;
};

// Keys handed back to the editor, read before anything typed (reader.cpp):
// the few that the keys push, the next one last, then a key that a count
// repeats. Room of our own: the editor's store for them drops a key where
// it has no memory, or holds ten already, without a word.
struct Pushed_keys {
    wchar_t keys[8];
    std::size_t count = 0;
    wchar_t repeated[longest_key];
    std::size_t size = 0;         // of the key repeated
    std::size_t at = 0;           // its next character
    std::size_t times = 0;        // the times it is still to come, the one begun included
    std::size_t longest_line = 0; // beyond this many characters it is done no more
};

// Ctrl-R, while it searches (search.cpp).
struct Search {
    bool active = false;
    std::vector<std::wstring> lines; // the history, newest first, without line ends
    std::wstring pattern;
    std::size_t at = 0; // the line found, or where the search goes on
    bool failed = false;
    std::wstring before; // the line as it was, and its cursor
    std::size_t before_cursor = 0;
    std::wstring prompt;
};

// The line as it stood: its text, and the cursor's place in it (line.cpp).
struct Line_state {
    std::wstring text;
    std::size_t cursor = 0;
};

// The changes to one line, to be undone in turn: each step is the line as
// it was before one change (undo.cpp).
struct Undo_list {
    std::vector<Line_state> steps;
    bool typing = false; // the last change was a typed character: the next joins it
};

// Undo (undo.cpp): the steps of the line shown, and that line as the reader
// last saw it, before the key now read; a change is what differs from it.
struct Undo {
    Undo_list list;
    Line_state seen;
    bool given_up = false; // memory ran out for the steps of this line
};

// The history walk (history.cpp): the line shown, counted back from the one
// being typed (0); the lines edited and left on the way, kept with their
// steps until the line is entered; and, after Ctrl-O, the line that the
// next one begins with.
struct Kept_line {
    std::wstring text;
    Undo_list undo;
};

struct History_walk {
    std::vector<std::wstring> lines; // the history, newest first, read when first walked
    bool read = false;
    std::size_t back = 0;
    std::vector<std::pair<std::size_t, Kept_line>> kept;
    std::size_t next = 0;         // Ctrl-O: how far back the next line begins; 0 for none
    std::size_t entered_from = 0; // how far back the line that Ctrl-O enters was
};

// What the keys that delete a stretch took, for Ctrl-Y; one after another,
// with no key between, they add to it (keys.cpp).
struct Killed {
    std::wstring text;
    std::size_t read_at = 0; // characters read when the last of them ended
};

// The signals that reach a line being edited (screen.cpp): the ones it
// acts on, and every catchable one whose default ends the process, after
// which the terminal is to be as the program found it. The real-time
// signals, which end it too, are numbered at run time and come on top.
inline constexpr int handled_signals[] = {SIGINT, SIGWINCH, SIGCONT, SIGTSTP};
inline constexpr int fatal_signals[] = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU, SIGXFSZ, SIGPROF,
    SIGABRT,   SIGSEGV, SIGBUS,  SIGTRAP, SIGSYS,  SIGIO,   SIGVTALRM, SIGFPE,  SIGILL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

struct Signals {
    alignas(16) char stack[16 << 10];     // a fault from an exhausted stack is handled on this
    struct sigaction saved_actions[NSIG]; // what each signal found before, by number
    bool caught[NSIG] = {};               // whether it has our handler
    stack_t saved_stack{};                // the signal stack found before
    termios terminal_modes;               // as the program found them
    // Set from the handlers, looked at by the reader between characters.
    volatile std::sig_atomic_t editing = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t interrupted = 0;  // SIGINT: Ctrl-C
    volatile std::sig_atomic_t paste_marked = 0; // bracketed paste is on
};

// A place on the screen, counted from the line's first row and column: a
// column as wide as the terminal is the margin, where a terminal holds its
// cursor until the next character comes.
struct Place {
    long row = 0;
    long column = 0;
};

// What the line shows: the prompt, the text, and the cursor's place in it.
struct Shown {
    std::wstring_view prompt;
    std::wstring_view text;
    std::size_t cursor = 0;
    const std::vector<unsigned char>* looks = nullptr; // of the text's characters; none: plain
    std::wstring_view preview{};                       // for the row below; empty: none
    bool previewed = true; // false: the row below is left as it was drawn
};

// The line as it was last drawn (draw.cpp).
struct Drawn {
    bool on = false;    // on the screen as below; otherwise the next drawing starts a row
    bool whole = false; // the terminal changed under it: drawn again whole
    bool fresh = false; // not drawn yet, on a row begun below all that was written
    std::wstring prompt;
    std::wstring text;
    std::vector<unsigned char> looks; // of the text's characters, as far as any has one
    std::wstring preview;             // on the row below the line's end, where not empty
    std::size_t cursor = 0;
    long columns = 0;
    Place at;        // the terminal's cursor
    Place end;       // where the line ends
    long lowest = 0; // the lowest row drawn: the screen scrolled for those past its bottom
    long top = 0;    // the first of the line's rows still on the screen
    // The cells of the terminal's own line before the prompt: after a
    // resize had pushed the line's first rows above the screen, and it was
    // drawn again from the top row, what was left of them.
    long before = 0;
};

// The looks that the terminal's description gives (meaning.cpp): each
// mark's, after `plain`, which turns every attribute off, and the dim of
// the preview. Where `plain` is empty, the terminal has none of them.
struct Looks {
    std::string plain;
    std::string dim;
    std::string of[static_cast<int>(Mark::partner) + 1];
};

// What the program found in the line last asked about (meaning.cpp, into
// the drawing's): the look of each character (0 plain, else a mark's and
// one) and the preview.
struct Meant {
    std::vector<unsigned char> looks;
    std::wstring preview;
};

// The line's drawing (draw.cpp): the line as drawn, and what the program
// found in it last.
struct Drawing {
    Drawn line;
    // A drawing that turns attributes on is being written: a fatal signal
    // turns them off first.
    volatile std::sig_atomic_t attributes = 0;
    Meant meant;
};

// The editor's handles, and the line being read (module.cpp). The handles
// are set in the start; the other rooms use them, never set them.
struct Session {
    EditLine* el = nullptr;
    HistoryW* history = nullptr; // wide, as the line: bytes that are no character stay
    Completion_words words = nullptr;
    Meaning_of_line meaning = nullptr; // for the preview and the colours (meaning.cpp)
    FILE* out = nullptr;               // the editor's output, from open_output
    FILE* complaints = nullptr;        // what the editor has to say goes nowhere
    char* complaint_text = nullptr;
    std::size_t complaint_size = 0;
    FILE* nowhere = nullptr; // the editor's own drawing of the line goes here
    std::string prompt;
    bool out_of_memory = false; // memory ran out for the line: the session ends
};

// The reader (reader.cpp): the bytes of a character not yet whole, the keys
// handed back, the bytes the terminal was found holding and not read yet,
// whether keys were left as the last line ended, and a pasted control
// character that goes into the line as text, after a Ctrl-V.
struct Reader {
    Held_bytes held;
    Pushed_keys pushed;
    std::size_t waiting = 0;
    bool keys_left = false; // keys waited as the last line ended
    wchar_t quoted = 0;
    Inserts inserts;
    bool pasting = false;            // within a bracketed paste: every byte is text
    bool probing = false;            // the start checks that a pushed key comes back
    std::size_t characters_read = 0; // counted before each
    bool unanswered = false; // the terminal did not say where its cursor was: not asked again
    // Keys typed while the terminal was asked where the cursor is, or read
    // ahead within a paste: room of its own, as nothing may be allocated in
    // the editor's callbacks.
    char typed[1024];
    std::size_t typed_count = 0;
};

// The keys' own (keys.cpp).
struct Keys {
    Killed killed;
    bool dropped = false; // Ctrl-C: the line is thrown away
};

// Tab (completion.cpp).
struct Completion {
    bool asking = false; // a question stands below the line: not drawn over
};

// Each part is written by its room alone; the others call that room's
// functions, and read only the handles of the session. A line's parts
// begin afresh in one place, module.cpp's begin_line.
struct Editor {
    Session session;       // module.cpp
    Reader reader;         // reader.cpp
    Keys keys;             // keys.cpp
    Completion completion; // completion.cpp
    Search search;         // search.cpp
    History_walk walk;     // history.cpp
    Undo undo;             // undo.cpp
    Drawing drawing;       // draw.cpp
    Signals signals;       // screen.cpp
    Looks looks;           // meaning.cpp
};

// The editor that the callbacks of `el` serve, as the start gave it.
Editor& editor_of(EditLine* el);

// The guard that the editing library and the terminal database run under,
// as they do not check every allocation (module.cpp): a fault of theirs
// ends the session as their fault, or as exhausted memory where memory
// ran out, with the terminal given back. It covers their own code only: on
// while a call into them runs, off again in each callback of ours
// (Our_code), so that a fault of ours takes the signal's usual course.
void enter_library();
void leave_library();
std::sig_atomic_t enter_our_code(); // what the guard was
void leave_our_code(std::sig_atomic_t was);

// Every call into the libraries, under the guard once guard() has set it
// up (module.cpp). From the start or the read of a line, a fault comes
// back to where the guard was set, over the libraries' frames alone; from
// a callback of ours, it ends the session where it happened.
template <class Call> auto library(Call call)
{
    enter_library();
    auto result = call();
    leave_library();
    return result;
}

// The editing library's calls that our callbacks make most, each under
// the guard: the line, the cursor moved by `by` characters, `n` deleted
// before it, text inserted at it (false where that failed), the next
// character read (false at the end of input), and the bell.
inline const LineInfoW* line_info(const Editor& ed)
{
    return library([&] { return el_wline(ed.session.el); });
}

inline void move_cursor_by(Editor& ed, int by)
{
    library([&] { return el_cursor(ed.session.el, by); });
}

inline void delete_before_cursor(Editor& ed, int n)
{
    library([&] { return el_deletestr(ed.session.el, n), 0; });
}

inline bool insert_at_cursor(Editor& ed, const wchar_t* text)
{
    return library([&] { return el_winsertstr(ed.session.el, text) == 0; });
}

inline bool get_character(Editor& ed, wchar_t* c)
{
    return library([&] { return el_wgetc(ed.session.el, c) == 1; });
}

inline void ring_bell(Editor& ed)
{
    library([&] { return el_beep(ed.session.el), 0; });
}

// Held by each callback of ours for its span: the guard is off in our code,
// and as it was once the callback returns to the library.
class Our_code {
public:
    Our_code() : was{enter_our_code()} {}
    ~Our_code() { leave_our_code(was); }
    Our_code(const Our_code&) = delete;
    Our_code& operator=(const Our_code&) = delete;

private:
    std::sig_atomic_t was;
};

// module.cpp: the line being read, and how it ends.
const std::string& line_prompt(const Editor& ed);
// Whether the address space has room for the editor to finish a line, and
// `more` bytes besides. The editor does not check its own allocations
// while it edits: where there is no room, the key that would need it ends
// the line (CC_EOF) and the session ends as exhausted memory ends it, with
// the terminal given back.
bool room_to_edit(Editor& ed, std::size_t more = 0);
void note_out_of_memory(Editor& ed); // the line ends, and the session with it
bool out_of_memory(const Editor& ed);
// The program's meaning of a line, asked where the guard of the libraries
// is off, as it is wherever the line is drawn: a fault of the program's
// own code is what it is.
Line_meaning meaning_outside_guard(const Editor& ed, const std::string& line, std::size_t cursor);

// keys.cpp: every key, bound to the editor, and the grammar of their
// escape sequences.
Sequence advance_sequence(Sequence at, wchar_t c);
bool bind_keys(Editor& ed); // false where a binding failed
// The key that `first` begins, read whole: ESC and a character, or an
// escape sequence to its end.
std::wstring read_rest_of_key(Editor& ed, wchar_t first);
bool sends_nothing(const std::wstring& key); // an escape sequence that no key sends
void begin_keys(Editor& ed);                 // as a line begins
bool line_dropped(const Editor& ed);         // by Ctrl-C

// completion.cpp: Tab.
unsigned char complete(Editor& ed, int);
bool asking(const Editor& ed); // a question stands below the line

// search.cpp: Ctrl-R.
unsigned char reverse_search(Editor& ed, int);
bool searching(const Editor& ed);
// The prompt shown before the line: the search's while it searches.
std::wstring prompt_shown(const Editor& ed);

// line.cpp: the line in the editor's buffer, read and replaced whole.
Line_state line_shown(const Editor& ed);
// The line becomes `text`, the cursor at `cursor` characters into it.
void show_line(Editor& ed, const std::wstring& text, std::size_t cursor);

// draw.cpp: the line drawn on the screen, the one place that draws it.
struct Size {
    long columns;
    long rows;
};
Size terminal_size();                     // 80 by 24 where the terminal does not say
void write_out(const std::string& bytes); // as output.cpp writes them
void draw(Editor& ed, const Shown& shown);
void draw_line(Editor& ed); // the line as the editor holds it, with the prompt shown
// The cursor to the line's end, where what is written next goes; the line
// is then drawn anew below it.
bool leave_line(Editor& ed);          // true where that is the start of a row
void new_row_below_line(Editor& ed);  // the same, on a row of its own
void draw_anew(Editor& ed);           // at the start of a row below what was written
void draw_whole(Editor& ed);          // drawn whole again: the terminal changed under it
void draw_again_in_place(Editor& ed); // whole, where leave_line left the cursor
bool line_on_screen(const Editor& ed);
bool drawing_attributes(const Editor& ed); // from a signal's handler too
// After a resize: the terminal has reflowed the line to its new width;
// `row`, the cursor's row on the screen, -1 where the terminal did not say.
void reflowed(Editor& ed, long row);
unsigned char clear_screen(Editor& ed, int);
unsigned char cursor_moved(); // what a key that only moved the cursor returns

// meaning.cpp: what the program finds in the line, as the drawing shows it.
void learn_looks(Editor& ed); // from the terminal's description, once the editor has read it
// Into `meant`: the looks of the characters of `text`, the cursor at
// `cursor` among them, and the preview where the terminal has dim.
void look_up_meaning(const Editor& ed, std::wstring_view text, std::size_t cursor, Meant& meant);
const std::string& look_of(const Editor& ed, unsigned char look); // empty for plain
const std::string& plain_look(const Editor& ed); // every attribute off; empty: no looks
const std::string& dim_look(const Editor& ed);

// screen.cpp: the signals that reach a line being edited, and the modes.
bool take_terminal_modes(Editor& ed); // as the program found them
const termios& found_modes(const Editor& ed);
void take_signal_stack(Editor& ed);          // before the first call under the guard
void bracketed_paste(Editor& ed, bool on);   // on from the first line, off at every way out
void note_editing(Editor& ed, bool editing); // while the editor reads a line
void handle_signals(Editor& ed);
void take_usual_course(int signal); // the terminal given back, then the default action
void give_back_terminal();          // as the program found it, from a signal's handler too
void give_back_signals(Editor& ed); // bracketed paste off, every signal as it was
// Ctrl-Z: the terminal as the shell expects it, the program stopped, and
// the editor's modes again once it goes on. Whether it did stop.
bool stop_program(Editor& ed);
// What a signal left to do, between characters; true where a Ctrl-C came.
bool catch_up_with_signals(Editor& ed);
// Waits for input, unless a signal has left something to do, or one comes
// meanwhile: false then.
bool wait_for_input(const Editor& ed);

// history.cpp: the walk through the lines entered, and their entry.
unsigned char walk_back(Editor& ed, int);
unsigned char walk_on(Editor& ed, int);
unsigned char walk_to_first(Editor& ed, int);
unsigned char walk_to_last(Editor& ed, int);
unsigned char revert_line(Editor& ed, int);
unsigned char enter_and_recall_next(Editor& ed, int);
void begin_walk(Editor& ed);
// As the search ends on the line `back` lines back, found; 0 where it
// found none. `before`: the line the search began on, which is kept.
void found_in_search(Editor& ed, std::size_t back, const std::wstring& before);
bool enter_line(Editor& ed, const wchar_t* line, int n);
// The history, newest first, without line ends.
std::vector<std::wstring> history_lines(const Editor& ed);

// undo.cpp: each change to the line, undone in turn.
unsigned char undo(Editor& ed, int);
void begin_undo(Editor& ed);
// Before each key is read: the change since the last one noted. `typed`:
// the key just read went into the line as a character.
void before_key(Editor& ed, bool typed);
// The steps of the line shown, taken away as the walk leaves it, and
// given to the line it goes to, taken as seen.
Undo_list take_undo_steps(Editor& ed);
void give_undo_steps(Editor& ed, Undo_list steps);
void forget_undo_steps(Editor& ed); // memory ran out for them

// output.cpp: the terminal's output, waited on where it was left
// non-blocking. The bytes written whole to standard output, false where
// that failed; and a stream that writes so, for the editor.
bool write_out(const char* bytes, std::size_t size);
FILE* open_output();

// reader.cpp: every byte typed, to the editor and back unchanged. An ESC
// that no byte follows within the terminal's escape timing is Esc alone:
// the reader gives it to the search as this code (never a character) and
// drops it elsewhere, where it does nothing.
inline constexpr wchar_t lone_escape = 0xdb00;
int read_character(EditLine* el, wchar_t* c);
std::size_t characters_read(const Editor& ed); // as keys, pushed ones apart
bool more_waiting(Editor& ed);                 // input waits to be read
void begin_reading(Editor& ed);                // as a line begins
void read_ahead(Editor& ed);                   // as a line begins, before the editor reads keys
void forget_waiting(Editor& ed);               // what waited may have gone to the shell meanwhile
void begin_paste(Editor& ed);                  // every byte up to its end is text
// Whether a key pushed back comes back, as the keys of ours rely on.
bool pushed_keys_come_back(Editor& ed);
// The keys read next, before any other: a few at a time, as a key pushes
// them; or `key` (at most longest_key characters) `times` over, each time
// while the line holds at most `longest_line` characters. Counted, not
// ended by a NUL, which is a key too (Ctrl-@).
void push_keys(Editor& ed, std::wstring_view keys);
void repeat_key(Editor& ed, std::wstring_view key, std::size_t times,
                std::size_t longest_line = SIZE_MAX);
// The cursor's row on the screen, from 0, as the terminal tells; -1 where
// it does not in time, and from then on, as it is not asked again.
long cursor_row(Editor& ed);
std::string line_bytes(const wchar_t* line, std::size_t n);

} // namespace line_editing

// The line editor module's one object of state and what its rooms offer one
// another. The editor, its history, the line being read, the reader's bytes,
// the search and the signals are held in one Editor, for the one terminal
// the program has; each part is marked with the room that keeps it, and no
// room keeps state of its own elsewhere.
#pragma once

#include "editing/module_interface.h"

#include <climits>
#include <csetjmp>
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

using Key_function = unsigned char (*)(EditLine*, int);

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

// The line as it stood: its text, and the cursor's place in it (undo.cpp).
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

struct Walk {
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

// What the program found in the line last asked about (meaning.cpp): the
// look of each character (0 plain, else a mark's and one) and the preview.
struct Meant {
    std::vector<unsigned char> looks;
    std::wstring preview;
};

// The screen (draw.cpp, screen.cpp).
struct Screen {
    Drawn line;
    // A drawing that turns attributes on is being written: a fatal signal
    // turns them off first.
    volatile std::sig_atomic_t attributes = 0;
    bool unanswered = false; // the terminal did not say where its cursor was: not asked again
    // Keys typed while the terminal was asked where the cursor is, for the
    // reader: room of its own, as nothing may be allocated in the editor's
    // callbacks.
    char typed[1024];
    std::size_t typed_count = 0;
};

// The guard the editing library and the terminal database run under, as
// they do not check every allocation (module.cpp): a fault of theirs comes
// back to where the guard was set, and what they had built is abandoned.
// It covers their own code only: `on` while a call into them runs, off
// again in each callback of ours (Our_code), so that a fault of ours takes
// the signal's usual course. It outlives the editor it guards, whose stop
// runs under it.
inline constexpr int fault_signals[] = {SIGSEGV, SIGBUS};

struct Fault_guard {
    sigjmp_buf back;
    volatile std::sig_atomic_t on = 0;
    volatile std::sig_atomic_t armed = 0; // set up: between guard() and unguard()
    // errno as the fault found it: ENOMEM where memory ran out.
    volatile std::sig_atomic_t error = 0;
    bool abandoned = false; // the libraries faulted: nothing of theirs is called again
    struct sigaction saved_actions[std::size(fault_signals)];
    termios modes{};
};

struct Editor {
    // Start and stop (module.cpp).
    EditLine* el = nullptr;
    HistoryW* history = nullptr; // wide, as the line: bytes that are no character stay
    Completion_words words = nullptr;
    Meaning_of_line meaning = nullptr; // for the preview and the colours (meaning.cpp)
    Looks looks;                       // (meaning.cpp)
    Meant meant;
    FILE* out = nullptr;        // the editor's output, from open_output
    FILE* complaints = nullptr; // what the editor has to say goes nowhere
    char* complaint_text = nullptr;
    std::size_t complaint_size = 0;
    // The line being read (module.cpp, and the rooms whose keys end it).
    std::string prompt;
    bool dropped = false;
    bool too_long = false; // memory ran out for the line: the session ends
    bool asking = false;   // a question stands below the line: not drawn over
    bool probing = false;  // the start checks that a pushed key comes back (module.cpp)
    bool pasting = false;  // within a bracketed paste: every byte is text (keys.cpp, reader.cpp)
    // The reader (reader.cpp): the bytes of a character not yet whole, the
    // keys handed back, the bytes the terminal was found holding and not
    // read yet, whether keys were left as the last line ended, and a pasted
    // control character that goes into the line as text, after a Ctrl-V.
    Held_bytes held;
    Pushed_keys pushed;
    std::size_t waiting = 0;
    bool keys_left = false; // keys waited as the last line ended
    wchar_t quoted = 0;
    Inserts inserts;
    Search search;
    Signals signals;
    Walk walk;
    Undo undo;
    Killed killed;
    std::size_t characters_read = 0; // by the reader, counted before each (history.cpp)
    Screen screen;
    FILE* nowhere = nullptr; // the editor's own drawing of the line goes here (module.cpp)
    Fault_guard fault;
};

// The one instance, defined in module.cpp. Every room reaches it by this
// name: the editor's callbacks carry no pointer of ours, and the signal
// handlers carry none at all.
extern Editor editor;

// A call into the libraries, under the guard once guard() has set it up
// (module.cpp). Only where no frame of ours with a destructor stands
// between the call and the guard's setting: a fault comes back over them.
template <class Call> auto library(Call call)
{
    editor.fault.on = 1;
    auto result = call();
    editor.fault.on = 0;
    return result;
}

// Held by each callback of ours for its span: the guard is off in our code,
// and as it was once the callback returns to the library.
class Our_code {
public:
    Our_code() : was{editor.fault.on} { editor.fault.on = 0; }
    ~Our_code() { editor.fault.on = was; }
    Our_code(const Our_code&) = delete;
    Our_code& operator=(const Our_code&) = delete;

private:
    std::sig_atomic_t was;
};

// module.cpp: the prompt of the line being read.
const char* prompt_text(EditLine*);
// module.cpp: whether the address space has room for the editor to finish
// a line, and `more` bytes besides. The editor does not check its own
// allocations while it edits: where there is no room, the key that would
// need it ends the line (CC_EOF) and the session ends as exhausted memory
// ends it, with the terminal given back.
bool room_to_edit(std::size_t more = 0);
// module.cpp: the program's meaning of a line, asked outside the guard of
// the libraries: a fault of the program's own code is what it is.
Line_meaning meaning_outside_guard(const std::string& line, std::size_t cursor);

// keys.cpp: every key, bound to the editor, and the grammar of their
// escape sequences.
Sequence after(Sequence at, wchar_t c);
bool bind_keys(EditLine* el); // false where a binding failed
// The key that `first` begins, read whole: ESC and a character, or an
// escape sequence to its end.
std::wstring read_rest_of_key(EditLine* el, wchar_t first);
bool sends_nothing(const std::wstring& key); // an escape sequence that no key sends

// completion.cpp: Tab.
unsigned char complete(EditLine* el, int);

// search.cpp: Ctrl-R.
unsigned char reverse_search(EditLine* el, int);

// draw.cpp: the line drawn on the screen, the one place that draws it.
struct Size {
    long columns;
    long rows;
};
Size terminal_size();                     // 80 by 24 where the terminal does not say
void write_out(const std::string& bytes); // as output.cpp writes them
void draw(const Shown& shown);
void draw_line(EditLine* el); // the line as the editor holds it, with the prompt shown
// The cursor to the line's end, where what is written next goes; the line
// is then drawn anew below it.
bool leave_line();         // true where that is the start of a row
void new_row_below_line(); // the same, on a row of its own
void draw_whole();         // drawn whole again: the terminal changed under it
// After a resize: the terminal has reflowed the line to its new width;
// `row`, the cursor's row on the screen, -1 where the terminal did not say.
void reflowed(long row);
unsigned char clear_screen(EditLine* el, int);

// meaning.cpp: what the program finds in the line, as the drawing shows it.
void learn_looks(); // from the terminal's description, once the editor has read it
// Into `meant`: the looks of the characters of `text`, the cursor at
// `cursor` among them, and the preview where the terminal has dim.
void look_up_meaning(std::wstring_view text, std::size_t cursor, Meant& meant);
const std::string& look_of(unsigned char look); // empty for plain

// screen.cpp: the signals that reach a line being edited, and the modes.
int terminal_columns(EditLine* el);
unsigned char drop_line(EditLine* el, int);
unsigned char draw_anew(EditLine* el);
unsigned char cursor_moved(); // what a key that only moved the cursor returns
unsigned char suspend(EditLine* el, int);
void take_signal_stack();      // before the first call under the guard
void bracketed_paste(bool on); // on from the first line, off at every way out
void handle_signals();
void take_usual_course(int signal); // the terminal given back, then the default action
void restore_signals();
void catch_up(EditLine* el);

// history.cpp: the walk through the lines entered, and their entry.
unsigned char walk_back(EditLine* el, int);
unsigned char walk_on(EditLine* el, int);
unsigned char walk_to_first(EditLine* el, int);
unsigned char walk_to_last(EditLine* el, int);
unsigned char revert_line(EditLine* el, int);
unsigned char enter_and_recall_next(EditLine* el, int);
void begin_line(EditLine* el);
void before_key(EditLine* el);
void found_in_search(EditLine* el);
bool enter_line(const wchar_t* line, int n);
// The history, newest first, without line ends.
std::vector<std::wstring> history_lines();

// undo.cpp: each change to the line, undone in turn.
unsigned char undo(EditLine* el, int);
Line_state line_shown(EditLine* el);
// The line becomes `text`, the cursor at `cursor` characters into it.
void show_line(EditLine* el, const std::wstring& text, std::size_t cursor);
void note_change(EditLine* el, bool typed);
void take_line_as_seen(EditLine* el);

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
bool more_waiting(); // input waits to be read
void read_ahead();   // as a line begins, before the editor reads keys
// The keys read next, before any other: a few at a time, as a key pushes
// them; or `key` (at most longest_key characters) `times` over, each time
// while the line holds at most `longest_line` characters. Counted, not
// ended by a NUL, which is a key too (Ctrl-@).
void push_keys(std::wstring_view keys);
void repeat_key(std::wstring_view key, std::size_t times, std::size_t longest_line = SIZE_MAX);
std::string line_bytes(const wchar_t* line, std::size_t n);

} // namespace line_editing

// The module's entry: the editor started on the terminal and stopped, and
// one line read with it; the one Editor, handed to the editor's callbacks,
// and the guard on the libraries.
#include "editor.h"

#include "stack.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace line_editing {

namespace {

// The guard's state: every room switches it, through library() and
// Our_code, and its handler reads it; it outlives the editor, whose stop
// runs under it.
inline constexpr int fault_signals[] = {SIGSEGV, SIGBUS};

// What a fault does: off, in our code, it takes its usual course; in a
// call into the libraries from ours (a key, say), it ends the session
// there, as no jump may go back over our frames; in one from the start or
// the read of a line, it comes back to where the guard was set.
enum Guard : std::sig_atomic_t { off, ends_session, comes_back };

struct Fault_guard {
    sigjmp_buf back;
    volatile std::sig_atomic_t on = off;
    int callbacks = 0; // of ours, running: a call into the libraries is made from one
    volatile std::sig_atomic_t armed = 0; // set up: between guard() and unguard()
    // errno as the fault found it: ENOMEM where memory ran out.
    volatile std::sig_atomic_t error = 0;
    bool abandoned = false; // the libraries faulted: nothing of theirs is called again
    struct sigaction saved_actions[std::size(fault_signals)];
    termios modes{};
};

Fault_guard fault;

// The one editor, for the one terminal. Reached by name here only: every
// other room is handed it.
Editor the_editor;

const char* prompt_text(EditLine* el)
{
    Our_code ours;
    return editor_of(el).session.prompt.c_str();
}

// Every line of the session is kept, as far as memory allows.
constexpr int history_size = INT_MAX;

// Where the heap cannot grow in place, as under a limit on the address
// space once it is nearly taken, the C library maps at least 1 MiB for
// the smallest allocation.
constexpr std::size_t heap_step = 1 << 20;

// A line takes about 30 bytes a character while it is edited (measured:
// 21 KiB for 1,400 characters, 123 KiB for 4,100): room for a line of
// some 8,000 characters. A longer one is edited as far as the memory left
// allows, and then ends the session as exhausted memory does.
constexpr std::size_t line_space = heap_step + (256 << 10);

// The editor's start takes 104 KiB of heap (measured: the editor, its
// history, the terminal's description and the keys), with half as much
// again, and then the first line has its room. The locale's tables are
// mapped before the trial, whatever their size on this system.
constexpr std::size_t start_space = heap_step + (160 << 10) + line_space;

// The editing library and the terminal database under it do not check
// every allocation: one that fails in the editor's start faults there, or
// leaves a key map that faults on the first key that reaches it, or has
// the database end the program. Both libraries are therefore run under a
// guard (fault, above): a fault of their own code comes back here, what
// they had built is abandoned, never touched again, and the terminal is
// given back. In the start, editing is then left off; in a line, the
// session ends: as exhausted memory ends it where memory ran out, and
// otherwise as the fault of the library that it is. A fault in a call
// into them from a callback of ours ends the session so from the handler,
// as a jump back would go over our frames.

// After a fault of the libraries: whether it came of an allocation that
// failed, as the C library says (ENOMEM), or with the address space full.
bool fault_of_memory() { return fault.error == ENOMEM || !address_space_has_room(heap_step); }

// As the program ends on exhausted memory or a fault of the libraries in a
// line, from the fault's handler: the terminal given back, the line
// finished, status 1.
[[noreturn]] void end_for_library_fault()
{
    give_back_terminal();
    constexpr char memory[] = "std::bad_alloc";
    bool ran_out = fault_of_memory();
    iovec parts[] = {{const_cast<char*>("\nexception: "), sizeof "\nexception: " - 1},
                     {const_cast<char*>(ran_out ? memory : library_fault),
                      ran_out ? sizeof memory - 1 : sizeof library_fault - 1},
                     {const_cast<char*>("\n"), 1}};
    if (::writev(2, parts, std::size(parts)) < 0) _exit(1); // nothing else to tell
    _exit(1);
}

// Only a fault of the libraries' own code: one of ours, and the same
// signal sent by someone, take their usual course (the default action, a
// core dump), whatever errno says.
void on_library_fault(int signal, siginfo_t* info, void*)
{
    if (info->si_code <= 0 || fault.on == off) {
        take_usual_course(signal);
        return;
    }
    fault.error = errno;
    if (fault.on == ends_session) end_for_library_fault();
    siglongjmp(fault.back, 1);
}

// The terminal database ends the program with status 1 when memory runs
// out as it reads a description: where that happens under the guard, the
// session ends as exhausted memory ends it, with the terminal as it was.
// Registered in the start, this runs after the program's own end has
// stopped the editor.
void end_under_guard()
{
    if (!fault.armed) return;
    tcsetattr(0, TCSANOW, &fault.modes);
    constexpr char line[] = "exception: std::bad_alloc\n";
    if (::write(2, line, sizeof line - 1) < 0) return; // nothing else to tell
}

// The guard set up: from here on the libraries' calls are made through
// library(), which turns it on for their span.
void guard()
{
    struct sigaction action {};
    action.sa_sigaction = on_library_fault;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(fault_signals); ++i)
        sigaction(fault_signals[i], &action, &fault.saved_actions[i]);
    fault.armed = 1;
}

void unguard()
{
    fault.on = off;
    fault.armed = 0;
    for (std::size_t i = 0; i < std::size(fault_signals); ++i)
        sigaction(fault_signals[i], &fault.saved_actions[i], nullptr);
}

void abandon()
{
    unguard();
    tcsetattr(0, TCSANOW, &fault.modes);
    fault.abandoned = true;
}

// What the editor draws itself goes nowhere: the line is drawn by draw.cpp.
// Its bell alone, which says that a key did nothing, is rung.
ssize_t discard(void*, const char* bytes, std::size_t size)
{
    Our_code ours; // called from the library's output
    if (std::memchr(bytes, '\a', size) != nullptr) write_out("\a");
    return static_cast<ssize_t>(size);
}

bool configure(Editor& ed)
{
    EditLine* el = ed.session.el;
    HistEventW event;
    // Ctrl-C and Ctrl-Z are keys while a line is edited, not signals (see
    // keys.cpp).
    return library([&] {
               return el_set(el, EL_CLIENTDATA, &ed) == 0 &&
                      history_w(ed.session.history, &event, H_SETSIZE, history_size) != -1 &&
                      history_w(ed.session.history, &event, H_SETUNIQUE, 1) != -1 &&
                      el_set(el, EL_EDITOR, "emacs") == 0 &&
                      el_set(el, EL_GETCFN, read_character) == 0 &&
                      el_set(el, EL_PROMPT, prompt_text) == 0 &&
                      el_set(el, EL_SETFP, 1, ed.session.nowhere) == 0 &&
                      el_wset(el, EL_HIST, history_w, ed.session.history) == 0 &&
                      el_set(el, EL_SETTY, "-d", "-isig", nullptr) == 0;
           }) &&
           bind_keys(ed);
}

// Whether the editor's buffers for a deletion are there: its start does
// not check their allocation either, and a key of ours that deletes would
// fault on a missing one, outside the guard. Tried under it, on the empty
// line, which stays empty.
bool deletions_work(EditLine* el)
{
    return library([&] { return el_winsertstr(el, L"x") == 0 && (el_deletestr(el, 1), true); });
}

// The library's drawing, into nowhere, once: the rows it keeps of the
// screen are allocated unchecked in its start, and would fault first in
// the first line.
bool drawing_works(EditLine* el)
{
    return library([&] { return el_set(el, EL_REFRESH) == 0; });
}

// The editor on the terminal, or why there is none.
const char* open_editor(Editor& ed)
{
    Session& session = ed.session;
    session.complaints = open_memstream(&session.complaint_text, &session.complaint_size);
    if (session.complaints == nullptr) return "no memory for the editor";
    session.out = open_output();
    if (session.out == nullptr) return "no memory for the editor";
    session.el = library([&] {
        return el_init_fd("calculator", stdin, session.out, session.complaints, 0, 1,
                          fileno(session.complaints));
    });
    if (session.el == nullptr) return "the editor could not start";
    session.nowhere = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
    if (session.nowhere == nullptr) return "no memory for the editor";
    session.history = library([] { return history_winit(); });
    if (session.history == nullptr) return "no memory for the history";
    // A TERM the terminal database lacks (a newer emulator, say, over ssh)
    // is driven as the ANSI terminal that nearly every emulator is; should
    // even that be missing, the editor's dumb fallback is no editor.
    std::fflush(session.complaints);
    if (session.complaint_size != 0) {
        std::rewind(session.complaints);
        library([&] { return el_set(session.el, EL_TERMINAL, "vt100"); });
        std::fflush(session.complaints);
    }
    if (std::ftell(session.complaints) != 0) return "the terminal type is unknown";
    // Every step is checked: one that failed for want of memory would
    // leave an editor that swallows keys.
    if (!configure(ed) || !pushed_keys_come_back(ed) || !deletions_work(session.el) ||
        !drawing_works(session.el))
        return "the editor could not be set up";
    learn_looks(ed);
    return nullptr;
}

void stop();

bool start(Completion_words words, Meaning_of_line meaning)
{
    Editor& ed = the_editor;
    if (!take_terminal_modes(ed)) return false;
    fault.modes = found_modes(ed);
    if (std::atexit(end_under_guard) != 0) return false;
    std::setlocale(LC_CTYPE, "");
    if (!address_space_has_room(start_space)) {
        std::setlocale(LC_CTYPE, "C");
        say_editing_off("the address space (ulimit -v) has no room for the editor");
        return false;
    }
    take_signal_stack(ed);
    if (sigsetjmp(fault.back, 1) != 0) {
        abandon();
        give_back_signals(ed);
        std::setlocale(LC_CTYPE, "C");
        say_editing_off(fault_of_memory()
                            ? "the editor could not start: memory ran out"
                            : "the editor could not start: the editing library faulted");
        return false;
    }
    guard();
    const char* why = open_editor(ed);
    if (why != nullptr) stop(); // what was built, ended under the guard too
    unguard();
    if (why != nullptr) {
        std::setlocale(LC_CTYPE, "C");
        say_editing_off(why);
        return false;
    }
    ed.session.words = words;
    ed.session.meaning = meaning;
    handle_signals(ed);
    return true;
}

void stop()
{
    Editor& ed = the_editor;
    Session& session = ed.session;
    give_back_signals(ed); // what was taken: the signal stack at least
    if (!fault.abandoned) {
        if (session.el != nullptr) library([&] { return el_end(session.el), 0; });
        if (session.history != nullptr) library([&] { return history_wend(session.history), 0; });
        if (session.out != nullptr) std::fclose(session.out);
        if (session.complaints != nullptr) std::fclose(session.complaints);
        if (session.nowhere != nullptr) std::fclose(session.nowhere);
        std::free(session.complaint_text);
    }
    // Made anew in its place, for a start after this one: no copy of it is
    // built on the stack, which it would take much of.
    std::destroy_at(&ed);
    std::construct_at(&ed);
}

// The line as it was read, drawn whole with the cursor at its end; one that
// a line end ended, with the next row begun below it.
void show_as_read(Editor& ed, const wchar_t* line, int n)
{
    std::wstring_view text;
    if (line != nullptr && n > 0) text = {line, static_cast<std::size_t>(n)};
    bool ended = !text.empty() && text.back() == L'\n';
    if (ended) text.remove_suffix(1);
    std::wstring prompt(ed.session.prompt.begin(), ed.session.prompt.end()); // ASCII
    draw(ed, {prompt, text, text.size()});
    if (ended)
        new_row_below_line(ed);
    else
        leave_line(ed);
}

// The one reset of a line: each part that lives for a line begins afresh,
// by its own room's function. False where there is no room for a line:
// the editor does not check its allocations while it edits, and is handed
// a line only where it has room for one.
bool begin_line(Editor& ed, const std::string& prompt)
{
    assert(!searching(ed) && "no search outlives its line");
    assert(!ed.session.out_of_memory && "a session that ran out of memory reads no more lines");
    ed.session.prompt = prompt;
    begin_keys(ed);
    begin_reading(ed);
    read_ahead(ed);
    if (!room_to_edit(ed)) return false;
    begin_walk(ed); // what it throws, memory exhausted, goes on to the program
    begin_undo(ed);
    return true;
}

Line_read read_line(const std::string& prompt, std::string& text)
{
    Editor& ed = the_editor;
    if (!begin_line(ed, prompt)) return Line_read::out_of_memory;
    if (sigsetjmp(fault.back, 1) != 0) {
        note_editing(ed, false);
        abandon();
        return fault_of_memory() ? Line_read::out_of_memory : Line_read::faulted;
    }
    guard();
    int n = 0;
    // Bracketed paste stays on between lines, so that a paste typed ahead
    // is marked too, and is turned off at every way out.
    bracketed_paste(ed, true);
    note_editing(ed, true);
    // Keys are read one at a time from before the prompt shows: the editor
    // would draw it first, and a line typed at it meanwhile would meet the
    // terminal reading whole lines, which keeps 4,095 bytes of one.
    EditLine* el = ed.session.el;
    const wchar_t* line = library([&] {
        el_set(el, EL_PREP_TERM, 1);
        return el_wgets(el, &n);
    });
    note_editing(ed, false);
    unguard();
    if (!ed.session.out_of_memory) {
        try {
            show_as_read(ed, line, n);
        } catch (...) { // no memory to draw the line: the session ends as exhausted memory ends it
            note_out_of_memory(ed);
        }
    }
    if (ed.session.out_of_memory) return Line_read::out_of_memory;
    if (line_dropped(ed)) return Line_read::dropped;
    if (line == nullptr || n <= 0) return n == 0 ? Line_read::end : Line_read::failed;
    // A line that the history could not take ends the session, as
    // exhausted memory does: the history is never short of a line.
    if (!enter_line(ed, line, n)) return Line_read::out_of_memory;
    text = line_bytes(line, static_cast<std::size_t>(n));
    return Line_read::line;
}

} // namespace

Editor& editor_of(EditLine* el)
{
    void* ed = nullptr;
    library([&] { return el_get(el, EL_CLIENTDATA, &ed); });
    assert(ed == &the_editor && "the editor's callbacks serve the one editor");
    return *static_cast<Editor*>(ed);
}

// Mostly from our code, where the guard is off; but the terminal database
// may end the program within a call (memory ran out), and the program's
// end then stops the editor, under the guard as it stands.
void enter_library() { fault.on = fault.callbacks > 0 ? ends_session : comes_back; }

void leave_library() { fault.on = off; }

std::sig_atomic_t enter_our_code()
{
    ++fault.callbacks;
    return std::exchange(fault.on, off);
}

void leave_our_code(std::sig_atomic_t was)
{
    assert(fault.callbacks > 0 && "our code is left as often as it was entered");
    --fault.callbacks;
    fault.on = was;
}

const std::string& line_prompt(const Editor& ed) { return ed.session.prompt; }

void note_out_of_memory(Editor& ed) { ed.session.out_of_memory = true; }

bool out_of_memory(const Editor& ed) { return ed.session.out_of_memory; }

Line_meaning meaning_outside_guard(const Editor& ed, const std::string& line, std::size_t cursor)
{
    assert(fault.on == off && "the line is drawn by our code, or after the line is read");
    return ed.session.meaning(line, cursor);
}

bool room_to_edit(Editor& ed, std::size_t more)
{
    if (address_space_has_room(line_space + more)) return true;
    note_out_of_memory(ed);
    return false;
}

} // namespace line_editing

const Line_editor_entry calculator_line_editor{line_editor_version, line_editing::start,
                                               line_editing::stop, line_editing::read_line};

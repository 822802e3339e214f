// The module's entry: the editor started on the terminal and stopped, and
// one line read with it; and the one Editor that every room shares.
#include "editor.h"

#include "stack.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace line_editing {

Editor editor;

const char* prompt_text(EditLine*)
{
    Our_code ours;
    return editor.prompt.c_str();
}

namespace {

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
// guard (editor.fault): a fault of their own code comes back here, what
// they had built is abandoned, never touched again, and the terminal is
// given back. In the start, editing is then left off; in a line, the
// session ends: as exhausted memory ends it where memory ran out, and
// otherwise as the fault of the library that it is.

// Only a fault of the libraries' own code: one of ours, while a callback
// of ours runs or outside any call into them, and the same signal sent by
// someone, take their usual course (the default action, a core dump).
void end_for_want_of_memory();

void on_library_fault(int signal, siginfo_t* info, void*)
{
    if (info->si_code <= 0) {
        take_usual_course(signal);
        return;
    }
    if (!editor.fault.on) {
        // No jump may go back over our frames. Right after an allocation
        // failed (ENOMEM), the likeliest fault is the libraries' own, called
        // from a key of ours, on what they did not check: the session ends
        // as exhausted memory ends it, here.
        if (errno == ENOMEM) end_for_want_of_memory();
        take_usual_course(signal);
        return;
    }
    editor.fault.error = errno;
    siglongjmp(editor.fault.back, 1);
}

// After a fault of the libraries: whether it came of an allocation that
// failed, as the C library says (ENOMEM), or with the address space full.
bool memory_ran_out() { return editor.fault.error == ENOMEM || !address_space_has_room(heap_step); }

// The terminal database ends the program with status 1 when memory runs
// out as it reads a description: where that happens under the guard, the
// session ends as exhausted memory ends it, with the terminal as it was.
// Registered in the start, this runs after the program's own end has
// stopped the editor.
void end_under_guard()
{
    if (!editor.fault.armed) return;
    tcsetattr(0, TCSANOW, &editor.fault.modes);
    constexpr char line[] = "exception: std::bad_alloc\n";
    if (::write(2, line, sizeof line - 1) < 0) return; // nothing else to tell
}

// The guard set up: from here on the libraries' calls are made through
// library(), which turns it on for their span.
// As the program ends on exhausted memory in a line, from the fault's
// handler: the terminal given back, the line finished, status 1.
void end_for_want_of_memory()
{
    tcsetattr(0, TCSANOW, &editor.fault.modes);
    constexpr char line[] = "\nexception: std::bad_alloc\n";
    if (::write(2, line, sizeof line - 1) < 0) _exit(1); // nothing else to tell
    _exit(1);
}

void guard()
{
    struct sigaction action {};
    action.sa_sigaction = on_library_fault;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(fault_signals); ++i)
        sigaction(fault_signals[i], &action, &editor.fault.saved_actions[i]);
    editor.fault.armed = 1;
}

void unguard()
{
    editor.fault.on = 0;
    editor.fault.armed = 0;
    for (std::size_t i = 0; i < std::size(fault_signals); ++i)
        sigaction(fault_signals[i], &editor.fault.saved_actions[i], nullptr);
}

void abandon()
{
    unguard();
    tcsetattr(0, TCSANOW, &editor.signals.terminal_modes);
    editor.fault.abandoned = true;
}

// What the editor draws itself goes nowhere: the line is drawn by draw.cpp.
// Its bell alone, which says that a key did nothing, is rung.
ssize_t discard(void*, const char* bytes, std::size_t size)
{
    if (std::memchr(bytes, '\a', size) != nullptr) write_out("\a");
    return static_cast<ssize_t>(size);
}

bool configure(EditLine* el)
{
    HistEventW event;
    // Ctrl-C and Ctrl-Z are keys while a line is edited, not signals (see
    // keys.cpp).
    return library([&] {
               return history_w(editor.history, &event, H_SETSIZE, history_size) != -1 &&
                      history_w(editor.history, &event, H_SETUNIQUE, 1) != -1 &&
                      el_set(el, EL_EDITOR, "emacs") == 0 &&
                      el_set(el, EL_GETCFN, read_character) == 0 &&
                      el_set(el, EL_PROMPT, prompt_text) == 0 &&
                      el_set(el, EL_SETFP, 1, editor.nowhere) == 0 &&
                      el_wset(el, EL_HIST, history_w, editor.history) == 0 &&
                      el_set(el, EL_SETTY, "-d", "-isig", nullptr) == 0;
           }) &&
           bind_keys(el);
}

// Whether a key pushed back comes back, as the keys of ours rely on: the
// editor's store of them is made in its start, whose failure it does not
// report. Read without the terminal, which is not touched.
bool pushed_keys_come_back(EditLine* el)
{
    editor.probing = true;
    wchar_t c = 0;
    bool back =
        library([&] { return el_wpush(el, L"\001"), el_wgetc(el, &c) == 1; }) && c == L'\001';
    editor.probing = false;
    return back;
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
const char* open_editor()
{
    editor.complaints = open_memstream(&editor.complaint_text, &editor.complaint_size);
    if (editor.complaints == nullptr) return "no memory for the editor";
    editor.out = open_output();
    if (editor.out == nullptr) return "no memory for the editor";
    editor.el = library([] {
        return el_init_fd("calculator", stdin, editor.out, editor.complaints, 0, 1,
                          fileno(editor.complaints));
    });
    if (editor.el == nullptr) return "the editor could not start";
    editor.nowhere = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
    if (editor.nowhere == nullptr) return "no memory for the editor";
    editor.history = library([] { return history_winit(); });
    if (editor.history == nullptr) return "no memory for the history";
    // A TERM the terminal database lacks (a newer emulator, say, over ssh)
    // is driven as the ANSI terminal that nearly every emulator is; should
    // even that be missing, the editor's dumb fallback is no editor.
    std::fflush(editor.complaints);
    if (editor.complaint_size != 0) {
        std::rewind(editor.complaints);
        library([] { return el_set(editor.el, EL_TERMINAL, "vt100"); });
        std::fflush(editor.complaints);
    }
    if (std::ftell(editor.complaints) != 0) return "the terminal type is unknown";
    // Every step is checked: one that failed for want of memory would
    // leave an editor that swallows keys.
    if (!configure(editor.el) || !pushed_keys_come_back(editor.el) || !deletions_work(editor.el) ||
        !drawing_works(editor.el))
        return "the editor could not be set up";
    learn_looks();
    return nullptr;
}

void stop();

bool start(Completion_words words, Meaning_of_line meaning)
{
    if (tcgetattr(0, &editor.signals.terminal_modes) != 0) return false;
    editor.fault.modes = editor.signals.terminal_modes;
    if (std::atexit(end_under_guard) != 0) return false;
    std::setlocale(LC_CTYPE, "");
    if (!address_space_has_room(start_space)) {
        std::setlocale(LC_CTYPE, "C");
        say_editing_off("the address space (ulimit -v) has no room for the editor");
        return false;
    }
    take_signal_stack();
    if (sigsetjmp(editor.fault.back, 1) != 0) {
        abandon();
        restore_signals();
        std::setlocale(LC_CTYPE, "C");
        say_editing_off(memory_ran_out()
                            ? "the editor could not start: memory ran out"
                            : "the editor could not start: the editing library faulted");
        return false;
    }
    guard();
    const char* why = open_editor();
    if (why != nullptr) stop(); // what was built, ended under the guard too
    unguard();
    if (why != nullptr) {
        std::setlocale(LC_CTYPE, "C");
        say_editing_off(why);
        return false;
    }
    editor.words = words;
    editor.meaning = meaning;
    handle_signals();
    return true;
}

void stop()
{
    if (editor.signals.paste_marked) bracketed_paste(false);
    restore_signals(); // what was taken: the signal stack at least
    if (!editor.fault.abandoned) {
        if (editor.el != nullptr) library([] { return el_end(editor.el), 0; });
        if (editor.history != nullptr) library([] { return history_wend(editor.history), 0; });
        if (editor.out != nullptr) std::fclose(editor.out);
        if (editor.complaints != nullptr) std::fclose(editor.complaints);
        if (editor.nowhere != nullptr) std::fclose(editor.nowhere);
        std::free(editor.complaint_text);
    }
    const Fault_guard guard = editor.fault;
    editor = Editor{};
    editor.fault = guard;
}

// The line as it was read, drawn whole with the cursor at its end; one that
// a line end ended, with the next row begun below it.
void show_as_read(const wchar_t* line, int n)
{
    std::wstring_view text;
    if (line != nullptr && n > 0) text = {line, static_cast<std::size_t>(n)};
    bool ended = !text.empty() && text.back() == L'\n';
    if (ended) text.remove_suffix(1);
    std::wstring prompt(editor.prompt.begin(), editor.prompt.end()); // ASCII
    draw({prompt, text, text.size()});
    if (ended)
        new_row_below_line();
    else
        leave_line();
}

Line_read read_line(const std::string& prompt, std::string& text)
{
    editor.prompt = prompt;
    editor.dropped = false;
    editor.inserts = Inserts{};
    editor.waiting = 0; // counted again: the terminal's input may have been read meanwhile
    read_ahead();
    // The editor does not check its allocations while it edits: it is
    // handed a line only where it has room for one.
    if (!room_to_edit()) return Line_read::too_long;
    begin_line(editor.el); // what it throws, memory exhausted, goes on to the program
    if (sigsetjmp(editor.fault.back, 1) != 0) {
        editor.signals.editing = 0;
        abandon();
        return memory_ran_out() ? Line_read::too_long : Line_read::faulted;
    }
    guard();
    int n = 0;
    // Bracketed paste stays on between lines, so that a paste typed ahead
    // is marked too, and is turned off at every way out.
    bracketed_paste(true);
    editor.signals.editing = 1;
    // Keys are read one at a time from before the prompt shows: the editor
    // would draw it first, and a line typed at it meanwhile would meet the
    // terminal reading whole lines, which keeps 4,095 bytes of one.
    const wchar_t* line = library([&] {
        el_set(editor.el, EL_PREP_TERM, 1);
        return el_wgets(editor.el, &n);
    });
    editor.signals.editing = 0;
    unguard();
    if (!editor.too_long) {
        try {
            show_as_read(line, n);
        } catch (...) { // no memory to draw the line: the session ends as exhausted memory ends it
            editor.too_long = true;
        }
    }
    if (editor.too_long) return Line_read::too_long;
    if (editor.dropped) return Line_read::dropped;
    if (line == nullptr || n <= 0) return n == 0 ? Line_read::end : Line_read::failed;
    // A line that the history could not take ends the session, as
    // exhausted memory does: the history is never short of a line.
    if (!enter_line(line, n)) return Line_read::too_long;
    text = line_bytes(line, static_cast<std::size_t>(n));
    return Line_read::line;
}

} // namespace

Line_meaning meaning_outside_guard(const std::string& line, std::size_t cursor)
{
    struct Outside {
        bool guarded = editor.fault.on != 0;
        Outside()
        {
            if (guarded) unguard();
        }
        ~Outside()
        {
            if (guarded) guard();
        }
    } outside;
    return editor.meaning(line, cursor);
}

bool room_to_edit(std::size_t more)
{
    if (address_space_has_room(line_space + more)) return true;
    editor.too_long = true;
    return false;
}

} // namespace line_editing

const Line_editor_entry calculator_line_editor{line_editor_version, line_editing::start,
                                               line_editing::stop, line_editing::read_line};

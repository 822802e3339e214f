// The screen and the signals that reach a line being edited: a fatal
// signal or a stop finds the terminal as the program found it, and after a
// resize or a stop the line is drawn again where it stands.
#include "editor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace line_editing {

int terminal_columns(EditLine*) { return static_cast<int>(terminal_size().columns); }

namespace {

// A signal that reaches a line being edited: the stops and the fatal ones
// take their usual course (below), a resize and a return from a stop are
// noted for the reader, and so is SIGINT, which is Ctrl-C while a line is
// edited (between lines it is forgiven, a Ctrl-C typed a moment early).
void on_signal(int signal)
{
    Signals& signals = editor.signals;
    if (signal == SIGWINCH) {
        signals.resized = 1;
        return;
    }
    if (signal == SIGCONT) {
        signals.continued = 1;
        return;
    }
    if (signal == SIGINT) {
        if (signals.editing) signals.interrupted = 1;
        return;
    }
    take_usual_course(signal);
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

// The cursor's row on the screen, from 0, as the terminal tells; -1 where
// it does not in time, and from then on, as it is not asked again. Keys
// typed before its answer are kept for the reader; an answer that comes
// too late is a sequence that no key sends, which the keys swallow whole.
long cursor_row()
{
    Screen& screen = editor.screen;
    if (screen.unanswered) return -1;
    const std::size_t from = screen.typed_count;
    write_out("\x1b[6n");
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (screen.typed_count < std::size(screen.typed)) {
        int left = answer_wait - milliseconds_since(start);
        pollfd input{0, POLLIN, 0};
        int ready = left > 0 ? ::poll(&input, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::read(0, screen.typed + screen.typed_count, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        if (editor.waiting > 0) --editor.waiting;
        ++screen.typed_count;
        const char* end = screen.typed + screen.typed_count;
        if (long row = answered_row(screen.typed + from, end); row > 0) {
            while (screen.typed[--screen.typed_count] != '\x1b') {
            }
            return row - 1;
        }
    }
    screen.unanswered = true;
    return -1;
}

constexpr char paste_on[] = "\x1b[?2004h";
constexpr char paste_off[] = "\x1b[?2004l";

} // namespace

// Ctrl-C: the line is finished as Enter would finish it, with "^C" at its
// end, as a terminal without editing marks it; then it is thrown away.
unsigned char drop_line(EditLine* el, int)
{
    editor.dropped = true;
    el_cursor(el, INT_MAX);
    el_winsertstr(el, L"^C");
    push_keys(L"\n");
    return CC_REFRESH;
}

// The line drawn whole where the cursor stands, at the start of a row
// below what was written under it.
unsigned char draw_anew(EditLine*)
{
    editor.screen.line.on = false;
    return CC_NORM;
}

// A move of the cursor alone is drawn as a change of the line is, whole.
// The editor's own drawing of such a move counts the cursor's row afresh
// from the line's first, unlike its fast drawing of a character typed at
// the end, which takes a character of no width (a combining mark) for one
// column, and it does not go below the screen's last row on a line taller
// than the screen. Once the two disagree, a character typed at the end and
// drawn in the fast way writes past the rows the editor keeps: a null
// pointer. Its whole drawing sets both from one count.
unsigned char cursor_moved() { return CC_REFRESH; }

void bracketed_paste(bool on)
{
    write_out(on ? paste_on : paste_off);
    editor.signals.paste_marked = on;
}

// Ctrl-Z, a key too while a line is edited: the terminal is put back as
// the shell expects it, the program stops, and once it goes on the line is
// drawn again for editing.
unsigned char suspend(EditLine* el, int)
{
    // The cursor goes to the line's end first, so that the shell writes
    // below the line, not over its rest.
    leave_line();
    el_set(el, EL_PREP_TERM, 0);
    bracketed_paste(false);
    editor.signals.continued = 0;
    std::raise(SIGTSTP);
    editor.waiting = 0; // what waited may have gone to the shell meanwhile
    el_set(el, EL_PREP_TERM, 1);
    bracketed_paste(true);
    // Where the program did stop, the line is drawn where the shell left
    // the cursor; where it did not (no job control), where it stood.
    if (!editor.signals.continued) {
        editor.screen.line.on = true;
        draw_whole();
    }
    editor.signals.continued = 0;
    return CC_NORM;
}

// A fatal signal, or a stop, finds the terminal as the program found it,
// and then takes its usual course: the default action, with the status and
// core dump it gives; the program alone gets it, not the others in its
// process group. Between lines too, since the editor leaves modes of its
// own on the terminal from its start on. At once rather than after the
// output drains: a terminal held by Ctrl-S would hold the program here.
void take_usual_course(int signal)
{
    int saved_errno = errno;
    if (editor.signals.paste_marked && ::write(1, paste_off, sizeof paste_off - 1) < 0) {
        // the terminal is gone: nothing to turn off
    }
    const std::string& plain = editor.looks.plain;
    if (editor.screen.attributes && ::write(1, plain.data(), plain.size()) < 0) {
        // the same
    }
    termios before{};
    bool known = tcgetattr(0, &before) == 0;
    tcsetattr(0, TCSANOW, &editor.signals.terminal_modes);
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
    // Only a stop comes back here, once over or where it is not taken (a
    // process group without job control, whose stop the kernel drops): the
    // terminal as the stop found it, the editor's modes while a line is
    // edited.
    if (known) tcsetattr(0, TCSANOW, &before);
    sigaction(signal, &ours, nullptr);
    errno = saved_errno;
}

namespace {

// Gives `signal` our handler, or for SIGINT, ignores it, where it takes its
// default course: one the program was started with ignored (nohup) stays
// ignored, one that another part of the program handles stays so.
void handle(int signal)
{
    struct sigaction& saved = editor.signals.saved_actions[signal];
    if (sigaction(signal, nullptr, &saved) != 0 || saved.sa_handler != SIG_DFL ||
        (saved.sa_flags & SA_SIGINFO) != 0)
        return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // The handler sets the modes even when the program runs in the
    // background: the terminal's stop for that is held off meanwhile.
    sigaddset(&action.sa_mask, SIGTTOU);
    action.sa_flags = SA_ONSTACK;
    action.sa_handler = on_signal;
    editor.signals.caught[signal] = sigaction(signal, &action, nullptr) == 0;
}

} // namespace

void take_signal_stack()
{
    stack_t ours{};
    ours.ss_sp = editor.signals.stack;
    ours.ss_size = sizeof editor.signals.stack;
    if (sigaltstack(nullptr, &editor.signals.saved_stack) == 0 &&
        (editor.signals.saved_stack.ss_flags & SS_DISABLE) != 0)
        sigaltstack(&ours, nullptr);
}

void handle_signals()
{
    for (int signal : handled_signals) handle(signal);
    for (int signal : fatal_signals) handle(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(signal);
}

void restore_signals()
{
    Signals& signals = editor.signals;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signals.caught[signal]) sigaction(signal, &signals.saved_actions[signal], nullptr);
    if ((signals.saved_stack.ss_flags & SS_DISABLE) != 0)
        sigaltstack(&signals.saved_stack, nullptr);
}

// What a signal left to do, between characters: under a question the line
// is drawn again once it is answered.
void catch_up(EditLine* el)
{
    Signals& signals = editor.signals;
    if (signals.continued) {
        signals.continued = 0;
        editor.waiting = 0;          // what waited may have gone to the shell meanwhile
        el_set(el, EL_PREP_TERM, 0); // the modes were put back behind its back
        el_set(el, EL_PREP_TERM, 1);
        bracketed_paste(true);
        draw_whole();
    }
    if (signals.resized) {
        signals.resized = 0;
        el_resize(el);
        if (!editor.asking && editor.screen.line.on) reflowed(cursor_row());
    }
}

} // namespace line_editing

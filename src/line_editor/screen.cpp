// The screen and the signals that reach a line being edited: a fatal
// signal or a stop finds the terminal as the program found it, and after a
// resize or a stop the line is drawn again where it stands.
#include "editor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace line_editing {

namespace {

// A signal that reaches a line being edited: the stops and the fatal ones
// take their usual course (below), a resize and a return from a stop are
// noted for the reader.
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
    take_usual_course(signal);
}

// A fault from an exhausted stack still reaches the handler, on a stack of
// its own.
alignas(16) char signal_stack[16 << 10];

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
    const Search& search = editor.search;
    if (!search.active) return static_cast<long>(editor.prompt.size()); // ASCII
    long width = static_cast<long>(
        search.prompt.size() - line_bytes(search.pattern.c_str(), search.pattern.size()).size());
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

} // namespace

// Ctrl-C: the line is finished as Enter would finish it, so that the
// editor leaves the cursor below it, with "^C" at its end, as a terminal
// without editing marks it; then it is thrown away.
unsigned char drop_line(EditLine* el, int)
{
    editor.dropped = true;
    el_cursor(el, INT_MAX);
    el_winsertstr(el, L"^C");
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
    editor.signals.continued = 0;
    return CC_REDISPLAY;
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
    sigaction(signal, &ours, nullptr); // only a stop comes back here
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
    // Between lines a Ctrl-C, typed a moment too early, is forgiven too.
    action.sa_handler = signal == SIGINT ? SIG_IGN : on_signal;
    editor.signals.caught[signal] = sigaction(signal, &action, nullptr) == 0;
}

} // namespace

void handle_signals()
{
    stack_t ours{};
    ours.ss_sp = signal_stack;
    ours.ss_size = sizeof signal_stack;
    if (sigaltstack(nullptr, &editor.signals.saved_stack) == 0 &&
        (editor.signals.saved_stack.ss_flags & SS_DISABLE) != 0)
        sigaltstack(&ours, nullptr);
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
        el_set(el, EL_PREP_TERM, 0); // the modes were put back behind its back
        el_set(el, EL_PREP_TERM, 1);
        if (!editor.asking) redraw(el);
    }
    if (signals.resized) {
        signals.resized = 0;
        el_resize(el);
        if (!editor.asking) redraw(el);
    }
}

} // namespace line_editing

// The screen and the signals that reach a line being edited: a fatal
// signal or a stop finds the terminal as the program found it, and after a
// resize or a stop the line is drawn again where it stands.
#include "editor.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace line_editing {

namespace {

// The editor whose line the signals reach, for the handlers, which are
// handed nothing: set as its signal stack is taken, before any handler.
Editor* signalled = nullptr;

// A signal that reaches a line being edited: the stops and the fatal ones
// take their usual course (below), a resize and a return from a stop are
// noted for the reader, and so is SIGINT, which is Ctrl-C while a line is
// edited (between lines it is forgiven, a Ctrl-C typed a moment early).
void on_signal(int signal)
{
    Signals& signals = signalled->signals;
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

constexpr char paste_on[] = "\x1b[?2004h";
constexpr char paste_off[] = "\x1b[?2004l";

} // namespace

void bracketed_paste(Editor& ed, bool on)
{
    write_out(on ? paste_on : paste_off);
    ed.signals.paste_marked = on;
}

void note_editing(Editor& ed, bool editing) { ed.signals.editing = editing; }

bool take_terminal_modes(Editor& ed) { return tcgetattr(0, &ed.signals.terminal_modes) == 0; }

const termios& found_modes(const Editor& ed) { return ed.signals.terminal_modes; }

bool stop_program(Editor& ed)
{
    EditLine* el = ed.session.el;
    library([&] { return el_set(el, EL_PREP_TERM, 0); });
    bracketed_paste(ed, false);
    ed.signals.continued = 0;
    std::raise(SIGTSTP);
    forget_waiting(ed);
    library([&] { return el_set(el, EL_PREP_TERM, 1); });
    bracketed_paste(ed, true);
    bool stopped = ed.signals.continued != 0;
    ed.signals.continued = 0;
    return stopped;
}

// A fatal signal, or a stop, finds the terminal as the program found it,
// and then takes its usual course: the default action, with the status and
// core dump it gives; the program alone gets it, not the others in its
// process group. Between lines too, since the editor leaves modes of its
// own on the terminal from its start on. At once rather than after the
// output drains: a terminal held by Ctrl-S would hold the program here.
void give_back_terminal()
{
    assert(signalled != nullptr && "a handler is set only once the editor's signal stack is");
    const Editor& ed = *signalled;
    if (ed.signals.paste_marked && ::write(1, paste_off, sizeof paste_off - 1) < 0) {
        // the terminal is gone: nothing to turn off
    }
    const std::string& plain = plain_look(ed);
    if (drawing_attributes(ed) && ::write(1, plain.data(), plain.size()) < 0) {
        // the same
    }
    tcsetattr(0, TCSANOW, &found_modes(ed));
}

void take_usual_course(int signal)
{
    int saved_errno = errno;
    termios before{};
    bool known = tcgetattr(0, &before) == 0;
    give_back_terminal();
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
void handle(Editor& ed, int signal)
{
    struct sigaction& saved = ed.signals.saved_actions[signal];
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
    ed.signals.caught[signal] = sigaction(signal, &action, nullptr) == 0;
}

} // namespace

void take_signal_stack(Editor& ed)
{
    signalled = &ed;
    Signals& signals = ed.signals;
    stack_t ours{};
    ours.ss_sp = signals.stack;
    ours.ss_size = sizeof signals.stack;
    if (sigaltstack(nullptr, &signals.saved_stack) == 0 &&
        (signals.saved_stack.ss_flags & SS_DISABLE) != 0)
        sigaltstack(&ours, nullptr);
}

void handle_signals(Editor& ed)
{
    assert(signalled == &ed && "the signal stack is taken before any handler is set");
    for (int signal : handled_signals) handle(ed, signal);
    for (int signal : fatal_signals) handle(ed, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(ed, signal);
}

void give_back_signals(Editor& ed)
{
    if (ed.signals.paste_marked) bracketed_paste(ed, false);
    Signals& signals = ed.signals;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signals.caught[signal]) sigaction(signal, &signals.saved_actions[signal], nullptr);
    if ((signals.saved_stack.ss_flags & SS_DISABLE) != 0)
        sigaltstack(&signals.saved_stack, nullptr);
}

// Under a question the line is drawn again once it is answered.
bool catch_up_with_signals(Editor& ed)
{
    Signals& signals = ed.signals;
    EditLine* el = ed.session.el;
    if (signals.continued) {
        signals.continued = 0;
        forget_waiting(ed);
        library([&] { // the modes were put back behind its back
            return el_set(el, EL_PREP_TERM, 0), el_set(el, EL_PREP_TERM, 1);
        });
        bracketed_paste(ed, true);
        draw_whole(ed);
    }
    if (signals.resized) {
        signals.resized = 0;
        // The library keeps its cursor's place over a resize, rows and
        // columns that the new size may not have, and a character typed at
        // the end is then drawn there: past the rows it keeps. Drawn whole
        // (into nowhere: the line is ours to draw), its cursor starts anew.
        library([&] { return el_resize(el), el_set(el, EL_REFRESH); });
        if (!asking(ed) && line_on_screen(ed)) reflowed(ed, cursor_row(ed));
    }
    if (!signals.interrupted) return false;
    signals.interrupted = 0;
    return true;
}

// The signals are held off from the look at what they left to do until
// the wait, which lets them in: one that came between the two would
// otherwise be seen only after the next key.
bool wait_for_input(const Editor& ed)
{
    sigset_t handled;
    sigset_t before;
    sigemptyset(&handled);
    for (int signal : handled_signals) sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, &before);
    const Signals& signals = ed.signals;
    bool left = signals.resized || signals.continued || signals.interrupted;
    bool came = false;
    if (!left) {
        fd_set input;
        FD_ZERO(&input);
        FD_SET(0, &input);
        came = ::pselect(1, &input, nullptr, nullptr, nullptr, &before) < 0 && errno == EINTR;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return !left && !came;
}

} // namespace line_editing

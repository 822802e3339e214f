// The screen and the signals that reach a line being edited: a fatal
// signal or a stop finds the terminal as the program found it, and after a
// resize or a stop the line is drawn again where it stands.
#include "editor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace line_editing {

int terminal_columns(EditLine* el)
{
    int columns = 0;
    el_get(el, EL_GETTC, "co", &columns);
    return columns;
}

FILE* output(EditLine* el)
{
    FILE* out = nullptr;
    el_get(el, EL_GETFP, 1, &out);
    return out;
}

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

// The columns from the prompt's start to `end` in the line.
long columns_to(const wchar_t* end)
{
    long position = prompt_width();
    for (const wchar_t* p = el_wline(editor.el)->buffer; p < end; ++p) position += screen_width(*p);
    return position;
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

// How long the terminal is given to say where the cursor is.
constexpr int answer_wait = 500; // milliseconds

// The cursor's row on the screen, from 0, as the terminal tells; -1 where
// it does not in time. Keys typed before its answer are kept for the
// reader; an answer that comes too late is a sequence that no key sends,
// which the keys swallow whole.
long cursor_row(FILE* out)
{
    Screen& screen = editor.screen;
    const std::size_t from = screen.typed_count;
    std::fputs("\x1b[6n", out);
    std::fflush(out);
    while (screen.typed_count < std::size(screen.typed)) {
        pollfd input{0, POLLIN, 0};
        int ready = ::poll(&input, 1, answer_wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        ssize_t n = ::read(0, screen.typed + screen.typed_count, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return -1;
        ++screen.typed_count;
        const char* end = screen.typed + screen.typed_count;
        if (long row = answered_row(screen.typed + from, end); row > 0) {
            while (screen.typed[--screen.typed_count] != '\x1b') {
            }
            return row - 1;
        }
    }
    return -1;
}

// After a resize, a stop or a resize signal the line is drawn once more
// from its first row, which is cleared to the end of the screen first: the
// editor would draw it again where the cursor stands. The terminal has
// reflowed its line to its new width, as the common emulators do, keeping
// the cursor on its row: the line's first row may have gone above the
// screen, and then the line is drawn from the top row, with what stays
// above it counted as the terminal's line before the prompt from then on.
void redraw(EditLine* el)
{
    int columns = terminal_columns(el);
    long position = columns_to(el_wline(el)->cursor);
    FILE* out = output(el);
    Screen& screen = editor.screen;
    long rows = columns > 0 ? (screen.before_prompt + position) / columns : 0;
    long row = cursor_row(out);
    long up = row >= 0 ? std::min(rows, row) : rows;
    screen.before_prompt = (rows - up) * columns;
    std::fputc('\r', out);
    std::fflush(out);
    for (; up > 0; --up) el_set(el, EL_ECHOTC, "up", nullptr);
    // From the first column of the top row a clear to the end is a clear of
    // the screen, which tmux keeps in its scrollback: the clear starts at
    // the second column, past the prompt's first character, drawn again.
    el_set(el, EL_ECHOTC, "nd", nullptr);
    el_set(el, EL_ECHOTC, "cd", nullptr);
    std::fputc('\r', out);
    std::fflush(out);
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
    push_keys(L"\n");
    return CC_REFRESH;
}

// The line drawn whole where the cursor stands, at the start of a row
// below what was written under it. The editor's own redisplay would first
// go up as many rows as the line had, over what was written.
unsigned char draw_anew(EditLine* el)
{
    editor.screen.before_prompt = 0;
    el_set(el, EL_REFRESH);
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

// Ctrl-Z, a key too while a line is edited: the terminal is put back as
// the shell expects it, the program stops, and once it goes on the line is
// drawn again for editing.
unsigned char suspend(EditLine* el, int)
{
    // The cursor goes to the line's last row first, so that the shell
    // writes below the line, not over its rest.
    int columns = std::max(terminal_columns(el), 1);
    const LineInfoW* li = el_wline(el);
    long below = columns_to(li->lastchar) / columns - columns_to(li->cursor) / columns;
    long rows = columns_to(li->lastchar) / columns;
    FILE* out = output(el);
    el_set(el, EL_PREP_TERM, 0);
    for (long row = 0; row < below; ++row) std::fputc('\n', out);
    std::fflush(out);
    editor.signals.continued = 0;
    std::raise(SIGTSTP);
    el_set(el, EL_PREP_TERM, 1);
    // Where the program did stop, the line is drawn where the shell left
    // the cursor; where it did not (no job control), where it stood.
    if (!editor.signals.continued) {
        for (; rows > 0; --rows) el_set(el, EL_ECHOTC, "up", nullptr);
        std::fputc('\r', out);
        std::fflush(out);
    }
    editor.signals.continued = 0;
    return draw_anew(el);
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
    // Between lines a Ctrl-C, typed a moment too early, is forgiven too.
    action.sa_handler = signal == SIGINT ? SIG_IGN : on_signal;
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

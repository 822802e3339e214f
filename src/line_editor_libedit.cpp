#include "line_editor_module.h"

#include "char_class.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <histedit.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// The editor, its history and what the callbacks need: one of each, for
// the one terminal the program has.
struct Editor {
    EditLine* el = nullptr;
    History* history = nullptr;
    Completion_words words = nullptr;
    std::string prompt;
    bool dropped = false;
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

constexpr int history_size = 1000;

const char* prompt_text(EditLine*) { return editor.prompt.c_str(); }

// Tab: the name before the cursor is completed when one word fits, taken
// as far as all that fit agree, and the candidates are listed when that
// adds nothing.
unsigned char complete_word(EditLine* el)
{
    const LineInfo* li = el_line(el);
    const char* start = li->cursor;
    while (start > li->buffer && continues_word(start[-1])) --start;
    while (start < li->cursor && !is_letter(*start)) ++start; // a name begins with a letter
    std::string typed(start, li->cursor);

    std::vector<std::string> fits;
    for (std::string& w : editor.words())
        if (w.compare(0, typed.size(), typed) == 0) fits.push_back(std::move(w));
    if (fits.empty()) return CC_ERROR;
    std::sort(fits.begin(), fits.end());
    fits.erase(std::unique(fits.begin(), fits.end()), fits.end());

    // Sorted, all of them share what the first and the last share.
    const std::string& first = fits.front();
    const std::string& last = fits.back();
    auto common = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
    if (common > typed.size()) {
        std::string more = first.substr(typed.size(), common - typed.size());
        return el_insertstr(el, more.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
    }
    if (fits.size() == 1) return CC_NORM;

    FILE* out = nullptr;
    el_get(el, EL_GETFP, 1, &out);
    const char* gap = "\n";
    for (const std::string& w : fits)
        std::fprintf(out, "%s%s", std::exchange(gap, "  "), w.c_str());
    std::fputc('\n', out);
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

// Ctrl-D: the end of input on an empty line, otherwise a deletion; unlike
// the editor's own binding it writes nothing at the end.
unsigned char end_or_delete(EditLine* el, int)
{
    const LineInfo* li = el_line(el);
    if (li->buffer == li->lastchar) return CC_EOF;
    if (li->cursor == li->lastchar) return CC_ERROR;
    el_cursor(el, 1);
    el_deletestr(el, 1);
    return CC_REFRESH;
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

void handle_signals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        // Between lines a Ctrl-C, typed a moment too early, is forgiven too.
        action.sa_handler = handled_signals[i] == SIGINT ? SIG_IGN : on_signal;
        sigaction(handled_signals[i], &action, &saved_actions[i]);
    }
}

void restore_signals()
{
    for (std::size_t i = 0; i < std::size(handled_signals); ++i)
        sigaction(handled_signals[i], &saved_actions[i], nullptr);
}

// The editor's reads, a character at a time in the user's encoding. A
// signal interrupts the wait without losing the line: after a resize or a
// stop the line is drawn again. Bytes that are no character are dropped.
int read_character(EditLine* el, wchar_t* c)
{
    std::mbstate_t state{};
    while (true) {
        if (continued) {
            continued = 0;
            el_set(el, EL_PREP_TERM, 0); // the modes were put back behind its back
            el_set(el, EL_PREP_TERM, 1);
            el_set(el, EL_REFRESH);
        }
        if (resized) {
            resized = 0;
            el_resize(el);
            el_set(el, EL_REFRESH);
        }
        char byte;
        ssize_t n = ::read(0, &byte, 1);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        std::size_t used = std::mbrtowc(c, &byte, 1, &state);
        if (used == static_cast<std::size_t>(-2)) continue;
        if (used == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            continue;
        }
        return 1;
    }
}

void configure(EditLine* el)
{
    HistEvent event;
    history(editor.history, &event, H_SETSIZE, history_size);
    history(editor.history, &event, H_SETUNIQUE, 1);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_GETCFN, read_character);
    el_set(el, EL_PROMPT, prompt_text);
    el_set(el, EL_HIST, history, editor.history);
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
}

bool open_editor()
{
    editor.complaints = open_memstream(&editor.complaint_text, &editor.complaint_size);
    if (editor.complaints == nullptr) return false;
    editor.el = el_init("calculator", stdin, stdout, editor.complaints);
    editor.history = history_init();
    // An editor that had to fall back to a terminal it does not know is no editor.
    std::fflush(editor.complaints);
    return editor.el != nullptr && editor.history != nullptr && editor.complaint_size == 0;
}

bool is_blank_line(const char* s, int n)
{
    return std::all_of(s, s + n, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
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
    if (editor.history != nullptr) history_end(editor.history);
    if (editor.complaints != nullptr) std::fclose(editor.complaints);
    std::free(editor.complaint_text);
    editor = Editor{};
}

Line_read read_line(const std::string& prompt, std::string& text)
{
    editor.prompt = prompt;
    editor.dropped = false;
    int n = 0;
    editing = 1;
    const char* line = el_gets(editor.el, &n);
    editing = 0;
    if (editor.dropped) return Line_read::dropped;
    if (line == nullptr || n <= 0) return n == 0 ? Line_read::end : Line_read::failed;
    text.assign(line, static_cast<std::size_t>(n));
    if (!is_blank_line(line, n)) {
        HistEvent event;
        history(editor.history, &event, H_ENTER, line);
    }
    return Line_read::line;
}

} // namespace

const Line_editor_entry calculator_line_editor{start, stop, read_line};

// The module's entry: the editor started on the terminal and stopped, and
// one line read with it; and the one Editor that every room shares.
#include "editor.h"

#include "ready.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>

namespace line_editing {

Editor editor;

const char* prompt_text(EditLine*) { return editor.prompt.c_str(); }

namespace {

constexpr int history_size = 1000;

void configure(EditLine* el)
{
    HistEventW event;
    history_w(editor.history, &event, H_SETSIZE, history_size);
    history_w(editor.history, &event, H_SETUNIQUE, 1);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_GETCFN, read_character);
    el_set(el, EL_PROMPT, prompt_text);
    el_wset(el, EL_HIST, history_w, editor.history);
    // Ctrl-C and Ctrl-Z are keys while a line is edited, not signals (see
    // keys.cpp).
    el_set(el, EL_SETTY, "-d", "-isig", nullptr);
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

void stop();

bool start(Completion_words words)
{
    if (tcgetattr(0, &editor.signals.terminal_modes) != 0) return false;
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
    editor.typed_ahead = editor.held.count == 0 && input_waiting(0);
    editor.inserts = Inserts{};
    begin_line(editor.el);
    int n = 0;
    editor.signals.editing = 1;
    const wchar_t* line = el_wgets(editor.el, &n);
    editor.signals.editing = 0;
    if (editor.too_long) return Line_read::too_long;
    if (editor.dropped) return Line_read::dropped;
    if (line == nullptr || n <= 0) return n == 0 ? Line_read::end : Line_read::failed;
    text = line_bytes(line, static_cast<std::size_t>(n));
    enter_line(line, n);
    return Line_read::line;
}

} // namespace

} // namespace line_editing

const Line_editor_entry calculator_line_editor{line_editor_version, line_editing::start,
                                               line_editing::stop, line_editing::read_line};

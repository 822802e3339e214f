// Undo, Ctrl-_ and Ctrl-X Ctrl-U: every change to the line, whichever key
// made it, undone in turn back to the line as it was first shown. The
// reader hands over the line before each key is read; what differs from
// the line it saw last is one change, and a run of typed characters is one.
#include "editor.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace line_editing {

Line_state line_shown(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    return {std::wstring(li->buffer, li->lastchar),
            static_cast<std::size_t>(li->cursor - li->buffer)};
}

void show_line(EditLine* el, const std::wstring& text, std::size_t cursor)
{
    const LineInfoW* li = el_wline(el);
    el_cursor(el, static_cast<int>(li->lastchar - li->cursor));
    el_deletestr(el, static_cast<int>(li->lastchar - li->buffer));
    if (!text.empty()) el_winsertstr(el, text.c_str());
    el_cursor(el, -static_cast<int>(text.size() - std::min(cursor, text.size())));
}

void take_line_as_seen(EditLine* el)
{
    editor.undo.seen = line_shown(el);
    editor.undo.list.typing = false;
}

namespace {

// Whether the line is the one seen with `c` typed in at its cursor: a
// character typed, told apart without copying the line, which a paste
// makes long.
bool one_typed(const LineInfoW* li, const Line_state& seen)
{
    auto cursor = static_cast<std::size_t>(li->cursor - li->buffer);
    auto length = static_cast<std::size_t>(li->lastchar - li->buffer);
    return length == seen.text.size() + 1 && cursor == seen.cursor + 1;
}

bool same_text(const LineInfoW* li, const std::wstring& text)
{
    auto length = static_cast<std::size_t>(li->lastchar - li->buffer);
    return length == text.size() && std::wmemcmp(li->buffer, text.data(), length) == 0;
}

} // namespace

// `typed`: the key just read went into the line as a character.
void note_change(EditLine* el, bool typed)
{
    Undo& undo = editor.undo;
    const LineInfoW* li = el_wline(el);
    auto cursor = static_cast<std::size_t>(li->cursor - li->buffer);
    if (typed && one_typed(li, undo.seen)) {
        if (!undo.list.typing) undo.list.steps.push_back(undo.seen);
        undo.list.typing = true;
        undo.seen.text.insert(undo.seen.cursor, 1, li->cursor[-1]);
        undo.seen.cursor = cursor;
        return;
    }
    if (same_text(li, undo.seen.text)) {
        if (cursor != undo.seen.cursor) undo.list.typing = false; // typing goes on elsewhere
        undo.seen.cursor = cursor;
        return;
    }
    undo.list.steps.push_back(std::exchange(undo.seen, line_shown(el)));
    undo.list.typing = false;
}

unsigned char undo(EditLine* el, int)
{
    Undo& undo = editor.undo;
    if (undo.list.steps.empty()) return CC_ERROR;
    Line_state before = std::move(undo.list.steps.back());
    undo.list.steps.pop_back();
    show_line(el, before.text, before.cursor);
    undo.seen = std::move(before);
    undo.list.typing = false;
    return CC_REFRESH;
}

} // namespace line_editing

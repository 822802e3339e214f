// Undo, Ctrl-_ and Ctrl-X Ctrl-U: every change to the line, whichever key
// made it, undone in turn back to the line as it was first shown. The
// reader hands over the line before each key is read; what differs from
// the line it saw last is one change, and a run of typed characters is one.
#include "editor.h"

#include <algorithm>
#include <cassert>
#include <cwchar>
#include <utility>

namespace line_editing {

namespace {

void take_line_as_seen(Editor& ed)
{
    ed.undo.seen = line_shown(ed);
    ed.undo.list.typing = false;
}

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

// `typed`: the key just read went into the line as a character.
void note_change(Editor& ed, bool typed)
{
    Undo& undo = ed.undo;
    const LineInfoW* li = line_info(ed);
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
    undo.list.steps.push_back(std::exchange(undo.seen, line_shown(ed)));
    undo.list.typing = false;
}

} // namespace

unsigned char undo(Editor& ed, int)
{
    Undo& undo = ed.undo;
    if (undo.list.steps.empty()) return CC_ERROR;
    Line_state before = std::move(undo.list.steps.back());
    undo.list.steps.pop_back();
    show_line(ed, before.text, before.cursor);
    undo.seen = std::move(before);
    undo.list.typing = false;
    return CC_REFRESH;
}

void begin_undo(Editor& ed) { ed.undo = Undo{}; }

// The search changes the line as it finds: its changes are none of undo's,
// which goes on from the line it ends on.
void before_key(Editor& ed, bool typed)
{
    if (searching(ed) || ed.undo.given_up) return;
    try {
        note_change(ed, typed);
    } catch (...) { // no memory for the steps: undo would be lost, so the session ends
        ed.undo = Undo{};
        ed.undo.given_up = true;
        note_out_of_memory(ed);
    }
}

Undo_list take_undo_steps(Editor& ed) { return std::exchange(ed.undo.list, Undo_list{}); }

void give_undo_steps(Editor& ed, Undo_list steps)
{
    assert(ed.undo.list.steps.empty() && "the steps of the line left were taken first");
    ed.undo.list = std::move(steps);
    take_line_as_seen(ed);
}

void forget_undo_steps(Editor& ed) { ed.undo = Undo{}; }

} // namespace line_editing

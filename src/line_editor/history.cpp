// The history walk: Up and Down, Alt-< and Alt->, Ctrl-O and Alt-R, and the
// line entered into the history. The editor's history is the store; the
// walk is ours, so that nothing typed is lost by a key: a line edited and
// left keeps its edit and its undo until Enter, the line being typed
// included, and Enter puts every line of the history back as it was.
#include "editor.h"

#include "char_class.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace line_editing {

std::vector<std::wstring> history_lines(const Editor& ed)
{
    std::vector<std::wstring> lines;
    HistEventW event;
    HistoryW* history = ed.session.history;
    auto step = [&](int op) { return library([&] { return history_w(history, &event, op); }); };
    for (int r = step(H_FIRST); r != -1; r = step(H_NEXT)) {
        std::wstring line = event.str;
        if (!line.empty() && line.back() == L'\n') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

void read_history(Editor& ed)
{
    History_walk& walk = ed.walk;
    if (walk.read) return;
    walk.lines = history_lines(ed);
    walk.read = true;
}

// The line `back` lines back as the history has it; the one being typed
// begins empty.
const std::wstring& history_text(const Editor& ed, std::size_t back)
{
    static const std::wstring none;
    assert(back <= ed.walk.lines.size() && "the walk stays within the history");
    return back == 0 ? none : ed.walk.lines[back - 1];
}

// The line shown becomes the one `to` lines back: as it was left, or as
// the history has it, with the cursor at its end. The one left is kept.
unsigned char go_to(Editor& ed, std::size_t to)
{
    History_walk& walk = ed.walk;
    walk.kept.emplace_back(walk.back, Kept_line{line_shown(ed).text, take_undo_steps(ed)});
    walk.back = to;
    auto kept = std::find_if(walk.kept.begin(), walk.kept.end(),
                             [to](const auto& k) { return k.first == to; });
    std::wstring text = history_text(ed, to);
    Undo_list steps;
    if (kept != walk.kept.end()) {
        text = std::move(kept->second.text);
        steps = std::move(kept->second.undo);
        walk.kept.erase(kept);
    }
    show_line(ed, text, text.size());
    give_undo_steps(ed, std::move(steps));
    return CC_REFRESH;
}

// The number of the newest event of the history, which changes when a
// line is added.
int newest_event(const Editor& ed)
{
    HistEventW event;
    return history_w(ed.session.history, &event, H_FIRST) == -1 ? -1 : event.num;
}

} // namespace

unsigned char walk_back(Editor& ed, int)
{
    read_history(ed);
    if (ed.walk.back >= ed.walk.lines.size()) return CC_ERROR;
    return go_to(ed, ed.walk.back + 1);
}

unsigned char walk_on(Editor& ed, int)
{
    if (ed.walk.back == 0) return CC_ERROR; // the line being typed stays
    return go_to(ed, ed.walk.back - 1);
}

unsigned char walk_to_first(Editor& ed, int)
{
    read_history(ed);
    if (ed.walk.lines.empty()) return CC_ERROR;
    return go_to(ed, ed.walk.lines.size());
}

unsigned char walk_to_last(Editor& ed, int) { return go_to(ed, 0); }

// Alt-R: the line as the history has it; a change like any other, which
// undo takes back.
unsigned char revert_line(Editor& ed, int)
{
    const std::wstring& text = history_text(ed, ed.walk.back);
    show_line(ed, text, text.size());
    return CC_REFRESH;
}

// Ctrl-O: the line is entered as Enter enters it, and the next one begins
// with the line that followed it in the history.
unsigned char enter_and_recall_next(Editor& ed, int)
{
    ed.walk.entered_from = ed.walk.back;
    move_cursor_by(ed, INT_MAX);
    push_keys(ed, L"\n");
    return CC_REFRESH;
}

// Each line begins as the one being typed, empty, the history unread;
// after Ctrl-O with the line that followed, walked back to as Up would.
void begin_walk(Editor& ed)
{
    std::size_t next = ed.walk.next;
    ed.walk = History_walk{};
    if (next != 0) repeat_key(ed, L"\020", next);
}

// When the search ends on a line it found, the walk stands on that line,
// and the one the search began on is kept as it was. Also when it ends
// for want of memory: then the session ends.
void found_in_search(Editor& ed, std::size_t back, const std::wstring& before)
{
    if (back == 0) return;
    try {
        History_walk& walk = ed.walk;
        read_history(ed);
        walk.kept.emplace_back(walk.back, Kept_line{before, take_undo_steps(ed)});
        walk.back = back;
        std::erase_if(walk.kept, [back](const auto& k) { return k.first == back; });
        give_undo_steps(ed, Undo_list{});
    } catch (...) { // the walk and undo would be lost: the session ends
        forget_undo_steps(ed);
        note_out_of_memory(ed);
    }
}

// Enter: the line goes into the history, unless blank; every line there is
// as it was. After Ctrl-O the next line begins with the one that followed
// the line entered, which is one further back when the history grew.
// False where the history had no memory for it.
bool enter_line(Editor& ed, const wchar_t* line, int n)
{
    bool blank = std::all_of(line, line + n, [](wchar_t c) { return is_blank(c); });
    int newest = newest_event(ed);
    HistEventW event;
    if (!blank && history_w(ed.session.history, &event, H_ENTER, line) == -1) return false;
    std::size_t from = ed.walk.entered_from;
    ed.walk.next = from <= 1 ? 0 : newest_event(ed) != newest ? from : from - 1;
    return true;
}

} // namespace line_editing

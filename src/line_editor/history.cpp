// The history walk: Up and Down, Alt-< and Alt->, Ctrl-O and Alt-R, and the
// line entered into the history. The editor's history is the store; the
// walk is ours, so that nothing typed is lost by a key: a line edited and
// left keeps its edit and its undo until Enter, the line being typed
// included, and Enter puts every line of the history back as it was.
#include "editor.h"

#include "char_class.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace line_editing {

std::vector<std::wstring> history_lines()
{
    std::vector<std::wstring> lines;
    HistEventW event;
    for (int r = history_w(editor.history, &event, H_FIRST); r != -1;
         r = history_w(editor.history, &event, H_NEXT)) {
        std::wstring line = event.str;
        if (!line.empty() && line.back() == L'\n') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

void read_history()
{
    Walk& walk = editor.walk;
    if (walk.read) return;
    walk.lines = history_lines();
    walk.read = true;
}

// The line `back` lines back as the history has it; the one being typed
// begins empty.
const std::wstring& history_text(std::size_t back)
{
    static const std::wstring none;
    return back == 0 ? none : editor.walk.lines[back - 1];
}

// The line shown becomes the one `to` lines back: as it was left, or as
// the history has it, with the cursor at its end. The one left is kept.
unsigned char go_to(EditLine* el, std::size_t to)
{
    Walk& walk = editor.walk;
    walk.kept.emplace_back(walk.back, Kept_line{line_shown(el).text, std::move(editor.undo.list)});
    walk.back = to;
    auto kept = std::find_if(walk.kept.begin(), walk.kept.end(),
                             [to](const auto& k) { return k.first == to; });
    std::wstring text = history_text(to);
    editor.undo.list = Undo_list{};
    if (kept != walk.kept.end()) {
        text = std::move(kept->second.text);
        editor.undo.list = std::move(kept->second.undo);
        walk.kept.erase(kept);
    }
    show_line(el, text, text.size());
    take_line_as_seen(el);
    return CC_REFRESH;
}

// The number of the newest event of the history, which changes when a
// line is added.
int newest_event()
{
    HistEventW event;
    return history_w(editor.history, &event, H_FIRST) == -1 ? -1 : event.num;
}

} // namespace

unsigned char walk_back(EditLine* el, int)
{
    read_history();
    if (editor.walk.back >= editor.walk.lines.size()) return CC_ERROR;
    return go_to(el, editor.walk.back + 1);
}

unsigned char walk_on(EditLine* el, int)
{
    if (editor.walk.back == 0) return CC_ERROR; // the line being typed stays
    return go_to(el, editor.walk.back - 1);
}

unsigned char walk_to_first(EditLine* el, int)
{
    read_history();
    if (editor.walk.lines.empty()) return CC_ERROR;
    return go_to(el, editor.walk.lines.size());
}

unsigned char walk_to_last(EditLine* el, int) { return go_to(el, 0); }

// Alt-R: the line as the history has it; a change like any other, which
// undo takes back.
unsigned char revert_line(EditLine* el, int)
{
    const std::wstring& text = history_text(editor.walk.back);
    show_line(el, text, text.size());
    return CC_REFRESH;
}

// Ctrl-O: the line is entered as Enter enters it, and the next one begins
// with the line that followed it in the history.
unsigned char enter_and_recall_next(EditLine* el, int)
{
    editor.walk.entered_from = editor.walk.back;
    el_cursor(el, INT_MAX);
    push_keys(L"\n");
    return CC_REFRESH;
}

// Each line begins as the one being typed, empty, the history unread;
// after Ctrl-O with the line that followed, walked back to as Up would.
void begin_line(EditLine*)
{
    std::size_t next = editor.walk.next;
    editor.walk = Walk{};
    editor.undo = Undo{};
    if (next != 0) repeat_key(L"\020", next);
}

// Before each key is read, any change since the last one is noted for
// undo. The search changes the line as it finds; where it ends, the walk
// goes on from there.
void before_key(EditLine* el)
{
    ++editor.characters_read;
    if (editor.search.active || editor.undo.given_up) return;
    try {
        note_change(el, editor.inserts.pending);
    } catch (...) { // no memory for the steps: undo would be lost, so the session ends
        editor.undo = Undo{};
        editor.undo.given_up = true;
        editor.too_long = true;
    }
}

namespace {

// When the search ends on a line it found, the walk stands on that line,
// and the one the search began on is kept as it was.
void stand_on_found(EditLine* el)
{
    const Search& search = editor.search;
    if (search.pattern.empty() || search.at >= search.lines.size()) return;
    Line_state shown = line_shown(el);
    if (shown.text != search.lines[search.at]) return; // Ctrl-G: the line as it was
    Walk& walk = editor.walk;
    read_history();
    walk.kept.emplace_back(walk.back, Kept_line{search.before, std::move(editor.undo.list)});
    walk.back = search.at + 1;
    std::erase_if(walk.kept, [back = walk.back](const auto& k) { return k.first == back; });
    editor.undo.list = Undo_list{};
    take_line_as_seen(el);
}

} // namespace

// Called as the search ends, also when it ends for want of memory.
void found_in_search(EditLine* el)
{
    try {
        stand_on_found(el);
    } catch (...) { // the walk and undo would be lost: the session ends
        editor.undo = Undo{};
        editor.too_long = true;
    }
}

// Enter: the line goes into the history, unless blank; every line there is
// as it was. After Ctrl-O the next line begins with the one that followed
// the line entered, which is one further back when the history grew.
// False where the history had no memory for it.
bool enter_line(const wchar_t* line, int n)
{
    bool blank = std::all_of(line, line + n, [](wchar_t c) { return is_blank(c); });
    int newest = newest_event();
    HistEventW event;
    if (!blank && history_w(editor.history, &event, H_ENTER, line) == -1) return false;
    std::size_t from = editor.walk.entered_from;
    editor.walk.next = from <= 1 ? 0 : newest_event() != newest ? from : from - 1;
    return true;
}

} // namespace line_editing

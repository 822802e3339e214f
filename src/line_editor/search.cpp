// Ctrl-R, the history searched backwards as the pattern is typed: the
// editor's own search puts the rest of an arrow's sequence into the line.
// The prompt says what is searched for; the line shows what was found.
// Each key of the search is read by a call of its own, which hands the
// editor Ctrl-R again to come back for the next one, so that the editor
// draws the line between keys.
#include "editor.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace line_editing {

namespace {

// What the copy of the history below takes of memory, at most.
std::size_t history_copy_size(const Editor& ed)
{
    std::size_t size = 0;
    HistEventW event;
    HistoryW* history = ed.session.history;
    auto step = [&](int op) { return library([&] { return history_w(history, &event, op); }); };
    for (int r = step(H_FIRST); r != -1; r = step(H_NEXT))
        size += (std::wcslen(event.str) + 1) * sizeof(wchar_t) + sizeof(std::wstring);
    return 2 * size; // a vector that grows holds its lines twice, briefly
}

// The newest line from `from` on that holds the pattern, shown; where none
// does, the last one found stays.
void find_from(Editor& ed, std::size_t from)
{
    Search& search = ed.search;
    for (std::size_t i = from; i < search.lines.size(); ++i) {
        std::size_t where = search.lines[i].find(search.pattern);
        if (where == std::wstring::npos) continue;
        search.at = i;
        search.failed = false;
        show_line(ed, search.lines[i], where);
        return;
    }
    search.failed = true;
    ring_bell(ed);
}

// How far back the line that the search ends on is in the history: 0 for
// none, as after Ctrl-G, which gives back the line as it was.
std::size_t found_back(const Editor& ed)
{
    const Search& search = ed.search;
    if (search.pattern.empty() || search.at >= search.lines.size()) return 0;
    if (line_shown(ed).text != search.lines[search.at]) return 0;
    return search.at + 1;
}

// Also where it ends for want of memory.
unsigned char end_search(Editor& ed)
{
    std::size_t back = 0;
    try {
        back = found_back(ed);
    } catch (...) { // no memory to compare the line: the walk and undo would be lost
        forget_undo_steps(ed);
        note_out_of_memory(ed);
    }
    found_in_search(ed, back, ed.search.before);
    ed.search = Search{};
    return CC_REFRESH;
}

// Whether the line found holds the pattern.
bool found_holds_pattern(const Editor& ed)
{
    const Search& search = ed.search;
    return search.at < search.lines.size() &&
           search.lines[search.at].find(search.pattern) != std::wstring::npos;
}

// One key of the search: false when it ends the search.
bool search_key(Editor& ed, wchar_t c)
{
    Search& search = ed.search;
    if (c == 07 || c == 03) { // Ctrl-G: the line as it was; Ctrl-C drops it as always
        show_line(ed, search.before, search.before_cursor);
        if (c == 03) push_keys(ed, L"\003");
        return false;
    }
    if (c == lone_escape) return false; // Esc: the search ends on the line found
    if (c == 022) {                     // Ctrl-R: further back
        if (search.failed || search.pattern.empty())
            ring_bell(ed);
        else
            find_from(ed, search.at + 1);
    } else if (c == 0177 ||
               c == 010) { // Backspace: a shorter pattern; the line found while it holds it
        if (!search.pattern.empty()) search.pattern.pop_back();
        search.failed = false;
        if (!search.pattern.empty() && !found_holds_pattern(ed)) find_from(ed, 0);
    } else if (c >= 0x20 && std::iswprint(static_cast<wint_t>(c))) {
        search.pattern += c;
        find_from(ed, search.at);
    } else { // any other key ends the search on the line found, and then acts
        std::wstring key(1, c);
        if (c == 0x1b) key = read_rest_of_key(ed, c);
        if (sends_nothing(key)) return true; // a sequence no key sends: a late answer, say
        push_keys(ed, key);
        return false;
    }
    return true;
}

unsigned char search_history(Editor& ed)
{
    Search& search = ed.search;
    if (!search.active) {
        Line_state line = line_shown(ed);
        search.before = std::move(line.text);
        search.before_cursor = line.cursor;
        search.lines = history_lines(ed);
        search.active = true;
    } else {
        wchar_t c;
        if (!get_character(ed, &c)) {
            end_search(ed);
            return CC_EOF;
        }
        if (!search_key(ed, c)) return end_search(ed);
    }
    search.prompt = (search.failed ? L"(failed reverse-i-search)`" : L"(reverse-i-search)`") +
                    search.pattern + L"': ";
    push_keys(ed, L"\022");
    return CC_REFRESH;
}

} // namespace

unsigned char reverse_search(Editor& ed, int)
{
    // Each key of the search, and the history it copies first, has room,
    // or the session ends.
    if (!room_to_edit(ed, ed.search.active ? 0 : history_copy_size(ed))) {
        if (ed.search.active) end_search(ed);
        return CC_EOF;
    }
    try {
        return search_history(ed);
    } catch (...) { // memory ran out all the same: the pattern is not typed into the line
        end_search(ed);
        note_out_of_memory(ed);
        return CC_EOF;
    }
}

bool searching(const Editor& ed) { return ed.search.active; }

std::wstring prompt_shown(const Editor& ed)
{
    if (ed.search.active) return ed.search.prompt;
    const std::string& prompt = line_prompt(ed);
    return {prompt.begin(), prompt.end()}; // ASCII
}

} // namespace line_editing

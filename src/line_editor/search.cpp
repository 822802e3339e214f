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
std::size_t history_copy_size()
{
    std::size_t size = 0;
    HistEventW event;
    for (int r = history_w(editor.history, &event, H_FIRST); r != -1;
         r = history_w(editor.history, &event, H_NEXT))
        size += (std::wcslen(event.str) + 1) * sizeof(wchar_t) + sizeof(std::wstring);
    return 2 * size; // a vector that grows holds its lines twice, briefly
}

// The newest line from `from` on that holds the pattern, shown; where none
// does, the last one found stays.
void find_from(EditLine* el, std::size_t from)
{
    Search& search = editor.search;
    for (std::size_t i = from; i < search.lines.size(); ++i) {
        std::size_t where = search.lines[i].find(search.pattern);
        if (where == std::wstring::npos) continue;
        search.at = i;
        search.failed = false;
        show_line(el, search.lines[i], where);
        return;
    }
    search.failed = true;
    el_beep(el);
}

unsigned char end_search(EditLine* el)
{
    found_in_search(el);
    editor.search = Search{};
    return CC_REFRESH;
}

// Whether the line found holds the pattern.
bool found_holds_pattern()
{
    const Search& search = editor.search;
    return search.at < search.lines.size() &&
           search.lines[search.at].find(search.pattern) != std::wstring::npos;
}

// One key of the search: false when it ends the search.
bool search_key(EditLine* el, wchar_t c)
{
    Search& search = editor.search;
    if (c == 07 || c == 03) { // Ctrl-G: the line as it was; Ctrl-C drops it as always
        show_line(el, search.before, search.before_cursor);
        if (c == 03) push_keys(L"\003");
        return false;
    }
    if (c == lone_escape) return false; // Esc: the search ends on the line found
    if (c == 022) {                     // Ctrl-R: further back
        if (search.failed || search.pattern.empty())
            el_beep(el);
        else
            find_from(el, search.at + 1);
    } else if (c == 0177 ||
               c == 010) { // Backspace: a shorter pattern; the line found while it holds it
        if (!search.pattern.empty()) search.pattern.pop_back();
        search.failed = false;
        if (!search.pattern.empty() && !found_holds_pattern()) find_from(el, 0);
    } else if (c >= 0x20 && std::iswprint(static_cast<wint_t>(c))) {
        search.pattern += c;
        find_from(el, search.at);
    } else { // any other key ends the search on the line found, and then acts
        std::wstring key(1, c);
        if (c == 0x1b) key = read_rest_of_key(el, c);
        if (sends_nothing(key)) return true; // a sequence no key sends: a late answer, say
        push_keys(key);
        return false;
    }
    return true;
}

unsigned char search_history(EditLine* el)
{
    Search& search = editor.search;
    if (!search.active) {
        const LineInfoW* li = el_wline(el);
        search.before.assign(li->buffer, li->lastchar);
        search.before_cursor = static_cast<std::size_t>(li->cursor - li->buffer);
        search.lines = history_lines();
        search.active = true;
    } else {
        wchar_t c;
        if (el_wgetc(el, &c) != 1) {
            end_search(el);
            return CC_EOF;
        }
        if (!search_key(el, c)) return end_search(el);
    }
    search.prompt = (search.failed ? L"(failed reverse-i-search)`" : L"(reverse-i-search)`") +
                    search.pattern + L"': ";
    push_keys(L"\022");
    return CC_REFRESH;
}

} // namespace

unsigned char reverse_search(EditLine* el, int)
{
    // Each key of the search, and the history it copies first, has room,
    // or the session ends.
    if (!room_to_edit(editor.search.active ? 0 : history_copy_size())) {
        if (editor.search.active) end_search(el);
        return CC_EOF;
    }
    try {
        return search_history(el);
    } catch (...) { // memory ran out all the same: the pattern is not typed into the line
        end_search(el);
        editor.too_long = true;
        return CC_EOF;
    }
}

} // namespace line_editing

// The line in the editor's buffer, read whole and replaced whole: the keys
// that rework a line, the history walk, the search and undo change it so.
#include "editor.h"

#include <algorithm>

namespace line_editing {

Line_state line_shown(const Editor& ed)
{
    const LineInfoW* li = el_wline(ed.session.el);
    return {std::wstring(li->buffer, li->lastchar),
            static_cast<std::size_t>(li->cursor - li->buffer)};
}

void show_line(Editor& ed, const std::wstring& text, std::size_t cursor)
{
    EditLine* el = ed.session.el;
    const LineInfoW* li = el_wline(el);
    el_cursor(el, static_cast<int>(li->lastchar - li->cursor));
    el_deletestr(el, static_cast<int>(li->lastchar - li->buffer));
    if (!text.empty()) el_winsertstr(el, text.c_str());
    el_cursor(el, -static_cast<int>(text.size() - std::min(cursor, text.size())));
}

} // namespace line_editing

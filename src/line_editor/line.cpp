// The line in the editor's buffer, read whole and replaced whole: the keys
// that rework a line, the history walk, the search and undo change it so.
#include "editor.h"

#include <algorithm>

namespace line_editing {

Line_state line_shown(const Editor& ed)
{
    const LineInfoW* li = line_info(ed);
    return {std::wstring(li->buffer, li->lastchar),
            static_cast<std::size_t>(li->cursor - li->buffer)};
}

void show_line(Editor& ed, const std::wstring& text, std::size_t cursor)
{
    const LineInfoW* li = line_info(ed);
    move_cursor_by(ed, static_cast<int>(li->lastchar - li->cursor));
    delete_before_cursor(ed, static_cast<int>(li->lastchar - li->buffer));
    if (!text.empty()) insert_at_cursor(ed, text.c_str());
    move_cursor_by(ed, -static_cast<int>(text.size() - std::min(cursor, text.size())));
}

} // namespace line_editing

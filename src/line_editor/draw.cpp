// The line on the screen, drawn by the program from the editor's buffer:
// each character where its width puts it, the cursor where it is, and
// nothing drawn while more input waits. The editing library's own drawing
// goes nowhere: it miscounts wide characters and combining marks, and
// echoes each byte of a paste.
#include "editor.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <sys/ioctl.h>

namespace line_editing {

namespace {

// How a character shows: a control character as ^X, a character that
// cannot be shown as its code \U+XXXX (a stray byte among them, as
// reader.cpp makes it a surrogate, never printable), a Tab as blanks to the
// next stop of eight columns, any other as itself.
enum class Shape { itself, control, code, tab };

Shape shape(wchar_t c)
{
    if (c == L'\t') return Shape::tab;
    if (c < 0x20 || c == 0x7f) return Shape::control;
    if (!std::iswprint(static_cast<wint_t>(c))) return Shape::code;
    return Shape::itself;
}

std::string code_of(wchar_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "\\U+%04X", static_cast<unsigned>(c));
    return text;
}

// The columns `c` takes, starting at `column`.
long width(wchar_t c, long column)
{
    switch (shape(c)) {
    case Shape::tab: return 8 - column % 8;
    case Shape::control: return 2;
    case Shape::code: return static_cast<long>(code_of(c).size());
    case Shape::itself: break;
    }
    return std::max(wcwidth(c), 0);
}

// A character of two columns goes whole onto the next row where one column
// is left, as terminals put it; the others run on over the margin.
bool wide(wchar_t c) { return shape(c) == Shape::itself && wcwidth(c) > 1; }

// Where a character begins that is drawn at `at`.
Place start_of(wchar_t c, Place at, long columns)
{
    long w = width(c, at.column == columns ? 0 : at.column);
    if (w > 0 && (at.column == columns || (wide(c) && at.column + w > columns)))
        return {at.row + 1, 0};
    return at;
}

// Where the character drawn at `at` ends: a column of `columns` is the
// margin, where the terminal holds its cursor until the next character.
Place end_of(wchar_t c, Place at, long columns)
{
    Place start = start_of(c, at, columns);
    long end = start.column + width(c, start.column);
    if (end <= columns) return {start.row, end};
    long rows = (end - 1) / columns;
    return {start.row + rows, end - rows * columns};
}

// A place at the margin shows on the next row.
Place shown_at(Place at, long columns) { return at.column >= columns ? Place{at.row + 1, 0} : at; }

void append_character(std::string& out, wchar_t c, long column)
{
    switch (shape(c)) {
    case Shape::tab: out.append(static_cast<std::size_t>(width(c, column)), ' '); return;
    case Shape::control:
        out += '^';
        out += static_cast<char>(c == 0x7f ? '?' : c + 0x40);
        return;
    case Shape::code: out += code_of(c); return;
    case Shape::itself: break;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t n = std::wcrtomb(bytes, c, &state);
    if (n != static_cast<std::size_t>(-1)) out.append(bytes, n);
}

// The characters drawn, the prompt's first: the `i`th of them.
wchar_t character(const Shown& shown, std::size_t i)
{
    return i < shown.prompt.size() ? shown.prompt[i] : shown.text[i - shown.prompt.size()];
}

std::size_t count(const Shown& shown) { return shown.prompt.size() + shown.text.size(); }

// The look of the `i`th character drawn; the prompt's is plain.
unsigned char look(const Shown& shown, std::size_t i)
{
    if (shown.looks == nullptr || i < shown.prompt.size()) return 0;
    std::size_t j = i - shown.prompt.size();
    return j < shown.looks->size() ? (*shown.looks)[j] : 0;
}

unsigned char drawn_look(const Editor& ed, std::size_t j)
{
    const std::vector<unsigned char>& looks = ed.drawing.line.looks;
    return j < looks.size() ? looks[j] : 0;
}

// The attributes from `from` to `to`: every one off first.
void change_look(const Editor& ed, std::string& out, unsigned char& from, unsigned char to)
{
    if (to == from) return;
    out += plain_look(ed);
    out += look_of(ed, to);
    from = to;
}

// The screen cleared below the cursor, with the attributes off: the
// preview row goes with it.
void clear_below(Editor& ed, std::string& out, unsigned char& current)
{
    change_look(ed, out, current, 0);
    out += "\x1b[J";
    ed.drawing.line.preview.clear();
}

// Where the first `n` characters drawn end: where the next begins, unless
// it goes on to the next row.
Place place_of(const Shown& shown, std::size_t n, long columns)
{
    Place at{0, 0};
    for (std::size_t i = 0; i < n; ++i) at = end_of(character(shown, i), at, columns);
    return at;
}

// `n` rows up (A) or down (B), or columns to the right (C).
void move(std::string& out, long n, char direction)
{
    if (n <= 0) return;
    out += "\x1b[" + std::to_string(n) + direction;
}

// The terminal's cursor from where it stands to `to`.
void move_cursor(Editor& ed, std::string& out, Place to)
{
    Drawn& line = ed.drawing.line;
    assert(to.column < line.columns && "the cursor is put on a column, never held at the margin");
    move(out, line.at.row - to.row, 'A');
    move(out, to.row - line.at.row, 'B');
    if (to.column != line.at.column) {
        out += '\r';
        move(out, to.column, 'C');
    }
    line.at = to;
}

// The characters from the `from`th on, drawn from `at`, where it begins,
// and the screen after them cleared where more was drawn there before:
// never from the first column, where a clear of the top row is a clear of
// the screen, which a terminal may keep.
void draw_from(Editor& ed, std::string& out, const Shown& shown, std::size_t from, Place at,
               bool clear)
{
    Drawn& line = ed.drawing.line;
    const long columns = line.columns;
    move_cursor(ed, out, at);
    unsigned char current = 0;
    bool cleared = !clear;
    for (std::size_t i = from; i < count(shown); ++i) {
        if (!cleared && at.column > 0 && at.column < columns) {
            clear_below(ed, out, current);
            cleared = true;
        }
        wchar_t c = character(shown, i);
        change_look(ed, out, current, look(shown, i));
        append_character(out, c, start_of(c, at, columns).column);
        at = end_of(c, at, columns);
    }
    change_look(ed, out, current, 0);
    if (at.column >= columns) { // past the margin, to a row of its own
        out += " \b";
        at = {at.row + 1, 0};
    }
    if (!cleared) {
        if (at.column > 0) {
            clear_below(ed, out, current);
        } else {
            out += "\x1b[K";
            if (line.end.row > at.row) {
                out += "\x1b[B";
                clear_below(ed, out, current);
                out += "\x1b[A";
            } else if (at.row > line.end.row) {
                line.preview.clear(); // its row, cleared
            }
        }
    }
    line.at = line.end = at;
}

// The first of the characters that differ from those drawn, the number of
// them where none does; none where the prompt or the terminal changed.
std::size_t first_change(const Editor& ed, const Shown& shown)
{
    const Drawn& line = ed.drawing.line;
    if (line.whole || shown.prompt != line.prompt) return 0;
    const std::wstring& was = line.text;
    const std::size_t prompt = shown.prompt.size();
    std::size_t same = 0;
    while (same < was.size() && same < shown.text.size() && was[same] == shown.text[same] &&
           drawn_look(ed, same) == look(shown, prompt + same))
        ++same;
    return prompt + same;
}

// A line that was taller than the screen and now ends above it, in rows
// the cursor can no longer reach (Ctrl-U on it, say): it begins again on
// the screen's top row, where its rows on the screen began, and the rows
// above are left to the terminal's own line before it.
void begin_at_top(Editor& ed, std::string& out)
{
    Drawn& line = ed.drawing.line;
    move_cursor(ed, out, {line.top, 0});
    line.before += line.top * line.columns;
    line.at.row -= line.top;
    line.end.row -= line.top;
    line.lowest -= line.top;
    line.top = 0;
}

// The changed part drawn again, from its first character or from the
// first still on the screen.
void draw_changes(Editor& ed, std::string& out, const Shown& shown, std::size_t from, long height)
{
    Drawn& line = ed.drawing.line;
    const long columns = line.columns;
    if (line.top > 0 && place_of(shown, count(shown), columns).row < line.top) {
        begin_at_top(ed, out);
        from = 0;
    }
    // What was drawn after `from` is cleared, the preview's row with it; a
    // row begun below all that was written has nothing after it.
    bool clear =
        !line.fresh && (from < line.prompt.size() + line.text.size() || !line.preview.empty());
    Place at = place_of(shown, from, columns);
    while (from < count(shown) && start_of(character(shown, from), at, columns).row < line.top)
        at = end_of(character(shown, from++), at, columns);
    // The first to draw begins where it is shown; with none, the line ends
    // there, on the next row where it ended at the margin.
    at =
        from < count(shown) ? start_of(character(shown, from), at, columns) : shown_at(at, columns);
    at.row = std::max(at.row, line.top);
    draw_from(ed, out, shown, from, at, clear);
    line.lowest = std::max(line.lowest, line.end.row);
    line.top = std::max(line.top, line.lowest - (height - 1));
    line.prompt.assign(shown.prompt);
    line.text.assign(shown.text);
    if (shown.looks != nullptr)
        line.looks.assign(shown.looks->begin(), shown.looks->end());
    else
        line.looks.clear();
    line.whole = line.fresh = false;
}

// The row below the line's end shows the preview, dim, or nothing; at the
// screen's bottom it is made by a line end, which scrolls the screen once.
void draw_preview(Editor& ed, std::string& out, std::wstring_view preview, Size size)
{
    Drawn& line = ed.drawing.line;
    if (preview == line.preview) return;
    Place row{line.end.row + 1, 0};
    if (row.row > line.lowest) {
        move_cursor(ed, out, line.end);
        out += "\r\n";
        line.at = row;
        line.lowest = row.row;
        line.top = std::max(line.top, line.lowest - (size.rows - 1));
    } else {
        move_cursor(ed, out, row);
    }
    std::size_t shown = std::min(preview.size(), static_cast<std::size_t>(size.columns - 1));
    if (shown > 0) {
        out += dim_look(ed);
        for (std::size_t i = 0; i < shown; ++i) out += static_cast<char>(preview[i]); // ASCII
        out += plain_look(ed);
    }
    out += "\x1b[K";
    line.at.column = static_cast<long>(shown);
    line.preview.assign(preview);
}

// The cells of the first `n` characters drawn on the terminal's own line,
// which a reflow keeps: a row's last column that a wide character left
// blank is none.
long cells_of(const Editor& ed, std::size_t n)
{
    const Drawn& line = ed.drawing.line;
    Shown shown{line.prompt, line.text, line.cursor};
    long cells = 0;
    Place at;
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t c = character(shown, i);
        cells += width(c, start_of(c, at, line.columns).column);
        at = end_of(c, at, line.columns);
    }
    return cells;
}

long cells_before_cursor(const Editor& ed)
{
    return cells_of(ed, ed.drawing.line.prompt.size() + ed.drawing.line.cursor);
}

long cells_to_end(const Editor& ed)
{
    return cells_of(ed, ed.drawing.line.prompt.size() + ed.drawing.line.text.size());
}

} // namespace

Size terminal_size()
{
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return {80, 24};
    return {size.ws_col, size.ws_row > 0 ? size.ws_row : 24};
}

void write_out(const std::string& bytes) { write_out(bytes.data(), bytes.size()); }

void draw(Editor& ed, const Shown& shown)
{
    assert(shown.cursor <= shown.text.size() && "the cursor is in the line");
    Drawn& line = ed.drawing.line;
    Size size = terminal_size();
    std::string out;
    if (!line.on) { // the line begins at the start of a row, where what was written ended
        line = Drawn{};
        line.on = line.whole = line.fresh = true;
        line.columns = size.columns;
    }
    // The width is the one last learnt: a resize is caught up with by
    // reflowed(), before the next drawing.
    const long columns = line.columns;
    std::size_t from = first_change(ed, shown);
    bool drawn =
        line.whole || from < shown.prompt.size() + std::max(shown.text.size(), line.text.size());
    if (drawn) draw_changes(ed, out, shown, from, size.rows);
    Place cursor =
        drawn && shown.cursor == shown.text.size()
            ? line.at
            : shown_at(place_of(shown, shown.prompt.size() + shown.cursor, columns), columns);
    if (shown.previewed) draw_preview(ed, out, shown.preview, size);
    cursor.row = std::max(cursor.row, line.top);
    move_cursor(ed, out, cursor);
    line.cursor = shown.cursor;
    if (out.empty()) return;
    ed.drawing.attributes = 1;
    write_out(out);
    ed.drawing.attributes = 0;
}

bool drawing_attributes(const Editor& ed) { return ed.drawing.attributes != 0; }

namespace {

// A line longer than this is drawn before the program is asked what it
// means, which takes longer the longer the line: a key's echo comes first.
constexpr std::size_t long_line = 1000;

// For the drawing before the meaning: the looks found last, of the
// characters before the first that changed since.
void keep_looks_of_unchanged(const Editor& ed, std::wstring_view text, Meant& meant)
{
    const std::wstring& was = ed.drawing.line.text;
    std::size_t same = static_cast<std::size_t>(
        std::mismatch(was.begin(), was.end(), text.begin(), text.end()).first - was.begin());
    meant.looks.resize(std::min(meant.looks.size(), same));
}

} // namespace

void draw_line(Editor& ed)
{
    const LineInfoW* li = line_info(ed);
    std::wstring prompt = prompt_shown(ed);
    std::wstring_view text(li->buffer, static_cast<std::size_t>(li->lastchar - li->buffer));
    Shown shown{prompt, text, static_cast<std::size_t>(li->cursor - li->buffer)};
    if (searching(ed)) { // a line found, not typed: shown plain
        draw(ed, shown);
        return;
    }
    Meant& meant = ed.drawing.meant;
    shown.looks = &meant.looks;
    if (text.size() > long_line) {
        keep_looks_of_unchanged(ed, text, meant);
        shown.previewed = false;
        draw(ed, shown);
        if (more_waiting(ed)) return;
    }
    look_up_meaning(ed, text, shown.cursor, meant);
    shown.preview = meant.preview;
    shown.previewed = true;
    draw(ed, shown);
}

bool leave_line(Editor& ed)
{
    Drawn& line = ed.drawing.line;
    if (!line.on) return false;
    std::string out;
    draw_preview(ed, out, {}, terminal_size());
    move_cursor(ed, out, line.end);
    write_out(out);
    line.on = false;
    return line.end.column == 0;
}

void new_row_below_line(Editor& ed)
{
    if (!leave_line(ed)) write_out("\n"); // the terminal goes to the row's start, as it is set
}

void draw_anew(Editor& ed) { ed.drawing.line.on = false; }

void draw_whole(Editor& ed) { ed.drawing.line.whole = true; }

void draw_again_in_place(Editor& ed)
{
    ed.drawing.line.on = true;
    draw_whole(ed);
}

bool line_on_screen(const Editor& ed) { return ed.drawing.line.on; }

// A move of the cursor alone is drawn as a change of the line is, whole.
// The editor's own drawing of such a move counts the cursor's row afresh
// from the line's first, unlike its fast drawing of a character typed at
// the end, which takes a character of no width (a combining mark) for one
// column, and it does not go below the screen's last row on a line taller
// than the screen. Once the two disagree, a character typed at the end and
// drawn in the fast way writes past the rows the editor keeps: a null
// pointer. Its whole drawing sets both from one count.
unsigned char cursor_moved() { return CC_REFRESH; }

void reflowed(Editor& ed, long row)
{
    Drawn& line = ed.drawing.line;
    if (!line.on) return;
    Size size = terminal_size();
    const long columns = size.columns;
    long cells = line.before + cells_before_cursor(ed);
    long end_cells = line.before + cells_to_end(ed);
    long cursor_row = cells / columns; // on the terminal's own line, reflowed
    if (row < 0) row = cursor_row;     // not told: taken to be on the screen
    line.top = 0;
    if (cursor_row <= row) { // the terminal's line begins on the screen: drawn from there
        line.before = 0;
        line.at = {cursor_row, cells % columns};
    } else if (end_cells / columns - (cursor_row - row) < size.rows) {
        // Its first rows have gone above the screen, and the line fits on
        // it: drawn whole from the top row, with what is left above it
        // counted as the terminal's line before the prompt.
        line.before = (cursor_row - row) * columns;
        line.at = {row, cells % columns};
    } else { // a line taller than the screen: the rows on it drawn again, those above are its own
        line.before = 0;
        line.at = {cursor_row, cells % columns};
        line.top = cursor_row - row;
    }
    line.end = {line.at.row + end_cells / columns - cursor_row, end_cells % columns};
    line.lowest = line.top > 0 ? line.top + size.rows - 1 : line.end.row;
    line.columns = columns;
    line.whole = true;
}

// Ctrl-L: the screen cleared, the line drawn at its top.
unsigned char clear_screen(Editor& ed, int)
{
    write_out("\x1b[H\x1b[2J");
    ed.drawing.line.on = false;
    return CC_NORM;
}

} // namespace line_editing

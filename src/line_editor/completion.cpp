// Tab: the name before the cursor completed from the words the program
// hands over, or the candidates listed in columns below the line.
#include "editor.h"

#include "char_class.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace line_editing {

namespace {

// Beyond this many candidates the person is asked before they are listed.
constexpr std::size_t many_candidates = 100;

// What the person answers to the question whether to list all `count`
// candidates: y or space, n or Delete; Ctrl-C drops the line as always;
// anything else asks again.
enum class Answer { yes, no, drop };

Answer wants_all(Editor& ed, std::size_t count)
{
    new_row_below_line(ed);
    write_out("Display all " + std::to_string(count) + " possibilities? (y or n)");
    ed.completion.asking = true;
    Answer answer = Answer::no;
    wchar_t c;
    while (get_character(ed, &c)) {
        if (c == L'y' || c == L'Y' || c == L' ') {
            answer = Answer::yes;
            break;
        }
        if (c == 03) {
            answer = Answer::drop;
            break;
        }
        if (c == L'n' || c == L'N' || c == 0177 || c == 07) break;
        ring_bell(ed);
    }
    ed.completion.asking = false;
    write_out("\n");
    return answer;
}

// The candidates in sorted columns down the page, as many columns as fit
// the width, each as wide as the longest name and two blanks.
void list_in_columns(const std::vector<std::string>& words, std::size_t width)
{
    std::size_t longest = 0;
    for (const std::string& w : words) longest = std::max(longest, w.size());
    std::size_t column = longest + 2;
    std::size_t columns = std::max<std::size_t>(1, width / column);
    if (columns > 1 && columns * column == width) --columns; // the last one off the margin
    std::size_t rows = (words.size() + columns - 1) / columns;
    std::string out;
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t i = row; i < words.size(); i += rows) {
            out += words[i];
            if (i + rows < words.size()) out.append(column - words[i].size(), ' ');
        }
        out += "\n";
    }
    write_out(out);
}

// Inserts the ASCII text of a name at the cursor.
unsigned char insert_name(Editor& ed, const std::string& text)
{
    std::wstring wide(text.begin(), text.end());
    return insert_at_cursor(ed, wide.c_str()) ? CC_REFRESH : CC_ERROR;
}

// The name before the cursor is completed when one word fits, with a
// blank after it; taken as far as all that fit agree; and the candidates
// are listed when that adds nothing. The line is read wide, as the reader
// writes it: the narrow one drops a byte that is no character, which
// would join the letters around it into one word.
unsigned char complete_word(Editor& ed)
{
    const LineInfoW* li = line_info(ed);
    const wchar_t* start = li->cursor;
    while (start > li->buffer && continues_word(start[-1])) --start;
    while (start < li->cursor && !is_letter(*start)) ++start; // a name begins with a letter
    std::string typed;
    for (const wchar_t* c = start; c < li->cursor; ++c) typed += static_cast<char>(*c); // ASCII

    std::vector<std::string> fits;
    for (std::string& w : ed.session.words())
        if (w.compare(0, typed.size(), typed) == 0) fits.push_back(std::move(w));
    if (fits.empty()) return CC_ERROR;
    std::sort(fits.begin(), fits.end());
    fits.erase(std::unique(fits.begin(), fits.end()), fits.end());

    if (fits.size() == 1) {
        return insert_name(ed, fits.front().substr(typed.size()) + ' ');
    }
    // Sorted, all of them share what the first and the last share.
    const std::string& first = fits.front();
    const std::string& last = fits.back();
    auto common = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
    if (common > typed.size()) {
        return insert_name(ed, first.substr(typed.size(), common - typed.size()));
    }

    Answer answer = fits.size() <= many_candidates ? Answer::yes : wants_all(ed, fits.size());
    if (answer == Answer::yes) {
        if (fits.size() <= many_candidates) new_row_below_line(ed);
        list_in_columns(fits, static_cast<std::size_t>(terminal_size().columns));
    }
    if (answer == Answer::drop) push_keys(ed, L"\003");
    draw_anew(ed);
    draw_line(ed); // below the list, at once: the keys after it act on the line shown
    return CC_NORM;
}

} // namespace

// No exception may cross the editor, a C library: where memory runs out
// the session ends, as exhausted memory ends it.
unsigned char complete(Editor& ed, int)
{
    if (!room_to_edit(ed)) return CC_EOF;
    try {
        return complete_word(ed);
    } catch (...) {
        note_out_of_memory(ed);
        return CC_EOF;
    }
}

bool asking(const Editor& ed) { return ed.completion.asking; }

} // namespace line_editing

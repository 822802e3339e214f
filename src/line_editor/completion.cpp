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

// The terminal's width in columns, as the editor last learnt it.
std::size_t terminal_width(EditLine* el)
{
    int columns = terminal_columns(el);
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

// Beyond this many candidates the person is asked before they are listed.
constexpr std::size_t many_candidates = 100;

// Whether the person wants to see all `count` candidates: y or space, n or
// Delete, anything else asks again.
bool wants_all(EditLine* el, FILE* out, std::size_t count)
{
    std::fprintf(out, "\nDisplay all %zu possibilities? (y or n)", count);
    std::fflush(out);
    editor.asking = true;
    bool yes = false;
    wchar_t answer;
    while (el_wgetc(el, &answer) == 1) {
        yes = answer == L'y' || answer == L'Y' || answer == L' ';
        if (yes || answer == L'n' || answer == L'N' || answer == 0177 || answer == 03 ||
            answer == 07)
            break;
        el_beep(el);
    }
    editor.asking = false;
    if (!yes) std::fputc('\n', out);
    return yes;
}

// The candidates in sorted columns down the page, as many columns as fit
// the width, each as wide as the longest name and two blanks.
void list_in_columns(FILE* out, const std::vector<std::string>& words, std::size_t width)
{
    std::size_t longest = 0;
    for (const std::string& w : words) longest = std::max(longest, w.size());
    std::size_t column = longest + 2;
    std::size_t columns = std::max<std::size_t>(1, width / column);
    if (columns > 1 && columns * column == width) --columns; // the last one off the margin
    std::size_t rows = (words.size() + columns - 1) / columns;
    std::fputc('\n', out);
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t i = row; i < words.size(); i += rows) {
            std::fputs(words[i].c_str(), out);
            if (i + rows < words.size())
                std::fprintf(out, "%*s", static_cast<int>(column - words[i].size()), "");
        }
        std::fputc('\n', out);
    }
}

// Inserts the ASCII text of a name at the cursor.
unsigned char insert_name(EditLine* el, const std::string& text)
{
    std::wstring wide(text.begin(), text.end());
    return el_winsertstr(el, wide.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
}

// The name before the cursor is completed when one word fits, with a
// blank after it; taken as far as all that fit agree; and the candidates
// are listed when that adds nothing. The line is read wide, as the reader
// writes it: the narrow one drops a byte that is no character, which
// would join the letters around it into one word.
unsigned char complete_word(EditLine* el)
{
    const LineInfoW* li = el_wline(el);
    const wchar_t* start = li->cursor;
    while (start > li->buffer && continues_word(start[-1])) --start;
    while (start < li->cursor && !is_letter(*start)) ++start; // a name begins with a letter
    std::string typed;
    for (const wchar_t* c = start; c < li->cursor; ++c) typed += static_cast<char>(*c); // ASCII

    std::vector<std::string> fits;
    for (std::string& w : editor.words())
        if (w.compare(0, typed.size(), typed) == 0) fits.push_back(std::move(w));
    if (fits.empty()) return CC_ERROR;
    std::sort(fits.begin(), fits.end());
    fits.erase(std::unique(fits.begin(), fits.end()), fits.end());

    if (fits.size() == 1) {
        return insert_name(el, fits.front().substr(typed.size()) + ' ');
    }
    // Sorted, all of them share what the first and the last share.
    const std::string& first = fits.front();
    const std::string& last = fits.back();
    auto common = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
    if (common > typed.size()) {
        return insert_name(el, first.substr(typed.size(), common - typed.size()));
    }

    FILE* out = output(el);
    if (fits.size() <= many_candidates || wants_all(el, out, fits.size()))
        list_in_columns(out, fits, terminal_width(el));
    std::fflush(out);
    return draw_anew(el); // below the list
}

} // namespace

// No exception may cross the editor, a C library: where memory runs out
// the session ends, as exhausted memory ends it.
unsigned char complete(EditLine* el, int)
{
    if (!room_to_edit()) return CC_EOF;
    try {
        return complete_word(el);
    } catch (...) {
        editor.too_long = true;
        return CC_EOF;
    }
}

} // namespace line_editing

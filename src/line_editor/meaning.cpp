// What the program finds in the line, as the drawing shows it: the look of
// each character (a colour, or an emphasis where colours are off) and the
// preview row's text, from the terminal's own description of its colours,
// its dim and its emphases.
#include "editor.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <termcap.h>
#include <vector>

namespace line_editing {

namespace {

// The terminal's first eight colours, by number.
enum Colour : int { red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6 };

// A capability of the terminal's description, as the editor read it; empty
// where it has none, or one with a delay, which only the terminal library
// could send right.
std::string capability(const char* name)
{
    char room[512];
    char* area = room;
    const char* text = library([&] { return tgetstr(name, &area); });
    if (text == nullptr || std::strstr(text, "$<") != nullptr) return {};
    return text;
}

} // namespace

// Where the terminal cannot turn its attributes off again, it gets none:
// no look, no preview. NO_COLOR, set and not empty, leaves the colours
// out, as does a terminal that describes fewer than eight; the emphases
// that mark what is wrong and the bracket's partner stay.
void learn_looks(Editor& ed)
{
    Looks& looks = ed.looks;
    looks = Looks{};
    std::string plain = capability("me");
    if (plain.empty()) return;
    const char* no_colour = std::getenv("NO_COLOR");
    std::string set_colour = capability("AF");
    bool coloured = (no_colour == nullptr || *no_colour == '\0') &&
                    library([] { return tgetnum("Co"); }) >= 8 && !set_colour.empty();
    auto colour = [&](int number) {
        // None where the terminal library cannot make the sequence (it
        // had no room for the terminal's description).
        const char* text =
            coloured ? library([&] { return tgoto(set_colour.c_str(), 0, number); }) : nullptr;
        return text != nullptr ? std::string{text} : std::string{};
    };
    std::string bold = capability("md"), underline = capability("us"), reverse = capability("mr");
    looks.plain = plain;
    looks.dim = capability("mh");
    auto of = [&](Mark mark) -> std::string& { return looks.of[static_cast<int>(mark)]; };
    of(Mark::numeral) = colour(cyan);
    of(Mark::variable) = colour(green);
    of(Mark::constant) = colour(yellow);
    of(Mark::unknown_name) = colour(red) + underline;
    of(Mark::keyword) = coloured ? colour(magenta) + bold : std::string{};
    of(Mark::operator_sign) = colour(blue);
    of(Mark::bad_token) = colour(red) + reverse;
    of(Mark::unmatched) = colour(red) + reverse;
    of(Mark::partner) = bold + underline;
}

// The program's meaning of the line: each character's look, from the marks
// of its bytes, and the preview where the terminal can show it dim. Where
// memory runs out for it, the line is shown plain.
void look_up_meaning(const Editor& ed, std::wstring_view text, std::size_t cursor, Meant& meant)
{
    meant.looks.clear();
    meant.preview.clear();
    const Looks& looks = ed.looks;
    if (ed.session.meaning == nullptr || looks.plain.empty()) return;
    try {
        std::string bytes;
        std::vector<std::size_t> starts; // of each character among the bytes, and their end
        starts.reserve(text.size() + 1);
        for (wchar_t c : text) {
            starts.push_back(bytes.size());
            bytes += line_bytes(&c, 1);
        }
        starts.push_back(bytes.size());
        Line_meaning meaning =
            meaning_outside_guard(ed, bytes, starts[std::min(cursor, text.size())]);
        meant.looks.assign(text.size(), 0);
        std::size_t i = 0;
        for (const Span& span : meaning.spans) {
            auto look = static_cast<unsigned char>(static_cast<int>(span.mark) + 1);
            if (look_of(ed, look).empty()) continue; // a mark that the terminal shows plain
            while (i < text.size() && starts[i] < span.begin) ++i;
            for (; i < text.size() && starts[i] < span.end; ++i) meant.looks[i] = look;
        }
        if (!looks.dim.empty())
            meant.preview.assign(meaning.preview.begin(), meaning.preview.end());
    } catch (...) {
        meant.looks.clear();
        meant.preview.clear();
    }
}

const std::string& look_of(const Editor& ed, unsigned char look)
{
    static const std::string none;
    assert(look <= std::size(ed.looks.of) && "a look is plain or a mark's");
    return look == 0 ? none : ed.looks.of[look - 1];
}

const std::string& plain_look(const Editor& ed) { return ed.looks.plain; }

const std::string& dim_look(const Editor& ed) { return ed.looks.dim; }

} // namespace line_editing

#include "token.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "char_class.h"
#include "numeral.h"
#include "support.h"

const std::string declkey = "let";
const std::string constkey = "const";
const std::string result = "= ";

namespace {

// The characters of standard input, read straight from the buffer of
// std::cin. Each token fetches the buffer once: the lookup through the
// stream costs more than reading a character.
std::streambuf& input() { return *std::cin.rdbuf(); }

const Fixed_message bad_number{"Bad number"};
const Fixed_message bad_token{"Bad token"};

constexpr int end_of_input = std::char_traits<char>::eof();

// The next character that is not white space, consumed; false at end of input.
bool read_nonblank(std::streambuf& in, char& ch)
{
    for (int c = in.sbumpc(); c != end_of_input; c = in.sbumpc()) {
        if (!is_blank(c)) {
            ch = static_cast<char>(c);
            return true;
        }
    }
    return false;
}

Token read_number(std::streambuf& in, char first)
{
    std::optional<double> val = read_numeral(in, first);
    if (!val) error(bad_number);
    return Token{number, *val};
}

// A word too long for one piece is gathered in pieces and joined once, at
// its own size: a string that grows as it goes may take twice that, and a
// name may be huge.
constexpr std::size_t piece_size = 1 << 16;

std::string join(std::vector<std::string>& pieces)
{
    std::size_t size = 0;
    for (const std::string& p : pieces) size += p.size();
    std::string s;
    s.reserve(size);
    for (std::string& p : pieces) {
        s += p;
        std::string{}.swap(p);
    }
    return s;
}

std::string read_word_text(std::streambuf& in, char first)
{
    std::vector<std::string> pieces;
    std::string piece(1, first);
    for (int c = in.sgetc(); continues_word(c); c = in.snextc()) {
        if (piece.size() == piece_size) {
            pieces.push_back(std::move(piece));
            piece = std::string{};
            piece.reserve(piece_size);
        }
        piece += static_cast<char>(c);
    }
    if (pieces.empty()) return piece;
    pieces.push_back(std::move(piece));
    return join(pieces);
}

// A keyword, or a name token whose text goes to `word`.
Token read_word(std::streambuf& in, char first, std::string& word)
{
    std::string s = read_word_text(in, first);
    if (s == declkey) return Token{let};
    if (s == constkey) return Token{con};
    word = std::move(s);
    return Token{name};
}

} // namespace

Token Token_stream::read()
{
    std::streambuf& in = input();
    char ch;
    // End of input ends the session just as 'Q' would.
    if (!read_nonblank(in, ch)) return Token{quit};

    switch (ch) {
    // clang-format off
    case '%': case '(': case ')': case '*': case '+': case '-': case '/':
    case print: case '=': case quit:
        return Token{ch};
    case '.':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return read_number(in, ch);
    // clang-format on
    default:
        if (is_letter(ch)) return read_word(in, ch, word);
        error(bad_token);
    }
}

void Token_stream::ignore(char c)
{
    std::string{}.swap(word); // a name that the faulty statement left is let go
    if (full && buffer.kind == c) {
        full = false;
        return;
    }
    full = false;
    std::streambuf& in = input();
    char ch;
    while (read_nonblank(in, ch))
        if (ch == c) return;
}

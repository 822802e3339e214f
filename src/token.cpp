#include "token.h"

#include <cctype>
#include <iostream>

#include "support.h"

const std::string declkey = "let";
const std::string constkey = "const";
const std::string prompt = "> ";
const std::string result = "= ";

namespace {

// The cast keeps bytes above 127 out of undefined territory.
bool is_letter(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool continues_word(char ch) { return is_letter(ch) || is_digit(ch) || ch == '_'; }

Token read_number(char first)
{
    std::cin.putback(first);
    double val;
    if (!(std::cin >> val)) {
        // A failed extraction would leave the stream failed and lose every
        // later statement; report it and keep reading.
        std::cin.clear();
        error("Bad number");
    }
    return Token{number, val};
}

Token read_word(char first)
{
    std::string s(1, first);
    char ch;
    while (std::cin.get(ch) && continues_word(ch)) s += ch;
    if (std::cin) std::cin.putback(ch); // the character that ended the word
    if (s == declkey) return Token{let};
    if (s == constkey) return Token{con};
    return Token{name, std::move(s)};
}

} // namespace

Token Token_stream::get()
{
    if (full) {
        full = false;
        return buffer;
    }
    char ch;
    // End of input ends the session just as 'Q' would.
    if (!(std::cin >> ch)) return Token{quit};

    switch (ch) {
    case '%': case '(': case ')': case '*': case '+': case '-': case '/':
    case print: case '=': case quit:
        return Token{ch};
    case '.':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return read_number(ch);
    default:
        if (is_letter(ch)) return read_word(ch);
        error("Bad token");
    }
}

void Token_stream::unget(Token t)
{
    buffer = std::move(t);
    full = true;
}

void Token_stream::ignore(char c)
{
    if (full && buffer.kind == c) {
        full = false;
        return;
    }
    full = false;
    char ch;
    while (std::cin >> ch)
        if (ch == c) return;
}

#include "token.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "support.h"

const std::string declkey = "let";
const std::string constkey = "const";
const std::string prompt = "> ";
const std::string result = "= ";

namespace {

// The characters of standard input. The token stream reads through these
// alone, straight from the buffer of std::cin, so that how input is read is
// decided in one place.
std::streambuf& input() { return *std::cin.rdbuf(); }

constexpr int end_of_input = std::char_traits<char>::eof();

bool is_space(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The next character that is not white space, consumed; false at end of input.
bool read_nonblank(char& ch)
{
    for (int c = input().sbumpc(); c != end_of_input; c = input().sbumpc()) {
        if (!is_space(c)) {
            ch = static_cast<char>(c);
            return true;
        }
    }
    return false;
}

// The next character, not consumed; end_of_input when there is none.
int peek_char() { return input().sgetc(); }
void skip_char() { input().sbumpc(); }

// The cast keeps bytes above 127 out of undefined territory.
bool is_letter(int ch) { return ch != end_of_input && std::isalpha(static_cast<unsigned char>(ch)); }
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }
bool continues_word(int ch) { return is_letter(ch) || is_digit(ch) || ch == '_'; }

// Consumes the next character into s if it is one that keep accepts.
template <class Pred> bool take_if(std::string& s, Pred keep)
{
    int c = peek_char();
    if (!keep(c)) return false;
    s += static_cast<char>(c);
    skip_char();
    return true;
}

// The value of a whole numeral; false when it is no number or too large.
bool numeral_value(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ptr != end) return false;
    if (ec == std::errc::result_out_of_range) {
        // Overflow and underflow alike; an underflow is no failure and
        // takes the nearest value, zero or subnormal.
        value = std::strtod(text.c_str(), nullptr);
        return !std::isinf(value);
    }
    return ec == std::errc{};
}

// A numeral is digits with at most one '.', then, once a digit has been
// seen, an optional exponent: 'e' or 'E', an optional sign and digits.
// The character that cannot continue it stays in the input.
Token read_number(char first)
{
    std::string text(1, first);
    bool point = first == '.';
    bool digit = !point;
    for (;;) {
        if (take_if(text, is_digit)) digit = true;
        else if (!point && take_if(text, [](int c) { return c == '.'; })) point = true;
        else break;
    }
    if (digit && take_if(text, [](int c) { return c == 'e' || c == 'E'; })) {
        take_if(text, [](int c) { return c == '+' || c == '-'; });
        while (take_if(text, is_digit)) {
        }
    }
    double val;
    if (!numeral_value(text, val)) error("Bad number");
    return Token{number, val};
}

Token read_word(char first)
{
    std::string s(1, first);
    while (take_if(s, continues_word)) {
    }
    if (s == declkey) return Token{let};
    if (s == constkey) return Token{con};
    return Token{name, std::move(s)};
}

} // namespace

Token Token_stream::get()
{
    if (full) {
        full = false;
        return std::move(buffer); // not read again until the next unget
    }
    char ch;
    // End of input ends the session just as 'Q' would.
    if (!read_nonblank(ch)) return Token{quit};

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
    while (read_nonblank(ch))
        if (ch == c) return;
}

Console_input::Console_input() : previous{std::cin.rdbuf(this)} {}

Console_input::~Console_input() { std::cin.rdbuf(previous); }

Console_input::int_type Console_input::underflow()
{
    if (ended) return traits_type::eof();
    std::cout.flush();
    ssize_t n;
    do n = ::read(0, buffer, capacity);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        ended = true;
        return traits_type::eof();
    }
    setg(buffer, buffer, buffer + n);
    return traits_type::to_int_type(buffer[0]);
}

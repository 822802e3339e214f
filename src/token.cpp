#include "token.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "support.h"

const std::string declkey = "let";
const std::string constkey = "const";
const std::string prompt = "> ";
const std::string result = "= ";

namespace {

// The characters of standard input, read straight from the buffer of
// std::cin. Each token fetches the buffer once: the lookup through the
// stream costs more than reading a character.
std::streambuf& input() { return *std::cin.rdbuf(); }

constexpr int end_of_input = std::char_traits<char>::eof();

bool is_space(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The next character that is not white space, consumed; false at end of input.
bool read_nonblank(std::streambuf& in, char& ch)
{
    for (int c = in.sbumpc(); c != end_of_input; c = in.sbumpc()) {
        if (!is_space(c)) {
            ch = static_cast<char>(c);
            return true;
        }
    }
    return false;
}

// The cast keeps bytes above 127 out of undefined territory.
bool is_letter(int ch)
{
    return ch != end_of_input && std::isalpha(static_cast<unsigned char>(ch));
}
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }
bool continues_word(int ch) { return is_letter(ch) || is_digit(ch) || ch == '_'; }

// The value of a numeral is that of its significant digits times a power of
// ten. Up to 15 digits and a power within 22 are exact doubles, so that one
// IEEE operation rounds correctly; longer or larger numerals go through
// strtod. Either way the result is the correctly rounded value, as the
// stream's own extraction gives.
class Numeral {
public:
    void add_digit(char c, bool fraction)
    {
        if (c == '0' && significant_ == 0) { // a leading zero only moves the point
            scale_ -= fraction;
            return;
        }
        if (++significant_ <= quick_digits) {
            digits_ = digits_ * 10 + static_cast<unsigned>(c - '0');
        } else {
            if (significant_ == quick_digits + 1) many_ = std::to_string(digits_);
            many_ += c;
        }
        scale_ -= fraction;
    }

    // False when the value is too large for a double.
    bool value(std::int64_t exponent, double& v) const
    {
        std::int64_t power = scale_ + exponent;
        if (significant_ <= quick_digits && power >= -22 && power <= 22) {
            double d = static_cast<double>(digits_);
            v = power < 0 ? d / powers[-power] : d * powers[power];
            return true;
        }
        std::string text = significant_ <= quick_digits ? std::to_string(digits_) : many_;
        text += 'e';
        text += std::to_string(power);
        v = std::strtod(text.c_str(), nullptr); // an underflow gives zero or a subnormal
        return !std::isinf(v);
    }

private:
    static constexpr int quick_digits = 15;
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t digits_ = 0;
    std::int64_t significant_ = 0;
    std::int64_t scale_ = 0; // the power of ten that the digits read so far are multiplied by
    std::string many_;       // all significant digits, once there are too many for digits_
};

// The optional exponent of a numeral: 'e' or 'E', an optional sign and
// digits. False when the letter is there but no digit follows. Exponents
// beyond any that a double can use are clamped.
bool read_exponent(std::streambuf& in, std::int64_t& exponent)
{
    exponent = 0;
    int c = in.sgetc();
    if (c != 'e' && c != 'E') return true;
    c = in.snextc();
    bool negative = c == '-';
    if (c == '+' || c == '-') c = in.snextc();
    if (!is_digit(c)) return false;
    for (; is_digit(c); c = in.snextc())
        if (exponent < 100'000'000'000'000'000) exponent = exponent * 10 + (c - '0');
    if (negative) exponent = -exponent;
    return true;
}

// A numeral is digits with at most one '.', then, once a digit has been
// seen, an optional exponent. It takes exactly the characters that the
// stream's extraction of a double takes: the character that cannot continue
// it stays in the input.
Token read_number(std::streambuf& in, char first)
{
    Numeral n;
    bool point = first == '.';
    bool any_digit = !point;
    if (any_digit) n.add_digit(first, false);
    for (int c = in.sgetc();; c = in.snextc()) {
        if (is_digit(c)) {
            n.add_digit(static_cast<char>(c), point);
            any_digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    std::int64_t exponent = 0;
    double val = 0;
    if (!any_digit || !read_exponent(in, exponent) || !n.value(exponent, val)) error("Bad number");
    return Token{number, val};
}

Token read_word(std::streambuf& in, char first)
{
    std::string s(1, first);
    for (int c = in.sgetc(); continues_word(c); c = in.snextc()) s += static_cast<char>(c);
    if (s == declkey) return Token{let};
    if (s == constkey) return Token{con};
    return Token{name, std::move(s)};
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
        if (is_letter(ch)) return read_word(in, ch);
        error("Bad token");
    }
}

void Token_stream::ignore(char c)
{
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

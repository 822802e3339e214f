#include "numeral.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// The value of a numeral is that of its significant digits times a power of
// ten. Up to 15 digits and a power within 22 are exact doubles, so that one
// IEEE operation rounds correctly; longer or larger numerals go through
// strtod, whose numeric locale the program never changes. Either way the
// result is the correctly rounded value, as the stream's own extraction
// gives.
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
        } else if (significant_ <= kept_digits) {
            if (significant_ == quick_digits + 1) many_ = std::to_string(digits_);
            many_ += c;
        } else { // beyond the kept digits only whether one is not zero counts
            beyond_ = beyond_ || c != '0';
            ++scale_;
        }
        scale_ -= fraction;
    }

    // Empty when the value is too large for a double.
    std::optional<double> value(std::int64_t exponent) const
    {
        std::int64_t power = scale_ + exponent;
        if (significant_ <= quick_digits && power >= -22 && power <= 22) {
            double d = static_cast<double>(digits_);
            return power < 0 ? d / powers_of_ten[-power] : d * powers_of_ten[power];
        }
        std::string text = significant_ <= quick_digits ? std::to_string(digits_) : many_;
        if (beyond_) text += '1', --power; // lies above the kept digits, below the next
        text += 'e';
        text += std::to_string(power);
        double v = std::strtod(text.c_str(), nullptr); // an underflow gives zero or a subnormal
        if (std::isinf(v)) return std::nullopt;
        return v;
    }

private:
    static constexpr int quick_digits = 15;
    // A decimal halfway between two doubles has at most 767 significant
    // digits, so the first 800 and whether any digit after them is not zero
    // round as all the digits would; a numeral of any length takes no more.
    static constexpr int kept_digits = 800;
    std::uint64_t digits_ = 0;
    std::int64_t significant_ = 0;
    std::int64_t scale_ = 0; // the power of ten that the digits read so far are multiplied by
    std::string many_;       // the kept digits, once there are too many for digits_
    bool beyond_ = false;    // a digit after the kept ones is not zero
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

} // namespace

// Digits with at most one '.', then, once a digit has been seen, an
// optional exponent.
std::optional<double> read_numeral(std::streambuf& in, char first)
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
    if (!any_digit || !read_exponent(in, exponent)) return std::nullopt;
    return n.value(exponent);
}

// A value in the usual range is scaled by an exact power of ten, one
// correctly rounded operation, and rounded to six digits; zero, the
// extremes and the rare value too close to a rounding tie for that to be
// certain go to to_chars.
char* format_double(char* first, char* last, double v)
{
    // Infinities and NaNs as the C library writes them, whatever the C++
    // library would: a NaN by its sign bit alone.
    if (!std::isfinite(v)) {
        const char* text = std::signbit(v) ? "-nan" : "nan";
        if (std::isinf(v)) text = v < 0 ? "-inf" : "inf";
        return std::copy(text, text + std::strlen(text), first);
    }
    auto exact = [&] { return std::to_chars(first, last, v, std::chars_format::general, 6).ptr; };
    double a = std::fabs(v);
    if (!(a >= 1e-15 && a < 1e25)) return exact();

    // The decimal exponent x of a, 10^x <= a < 10^(x+1), estimated from the
    // binary exponent to within one and then corrected, so that the scaled
    // value s holds the six leading digits: 1e5 <= s < 1e6.
    int x = (static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023) * 78913 >> 18;
    auto scaled = [&](int e) {
        return e <= 5 ? a * powers_of_ten[5 - e] : a / powers_of_ten[e - 5];
    };
    double s = scaled(x);
    if (s >= 1e6)
        s = scaled(++x);
    else if (s < 1e5)
        s = scaled(--x);
    double whole = std::floor(s);
    if (std::fabs(s - whole - 0.5) < 1e-7) return exact();
    auto r = static_cast<std::uint32_t>(whole) + (s - whole > 0.5 ? 1 : 0);
    if (r == 1000000) r = 100000, ++x;

    char digits[6];
    for (int i = 5; i >= 0; --i, r /= 10) digits[i] = static_cast<char>('0' + r % 10);
    int n = 6;
    while (digits[n - 1] == '0') --n; // %g drops trailing zeros

    char* p = first;
    if (v < 0) *p++ = '-';
    if (x < -4 || x >= 6) {
        *p++ = digits[0];
        if (n > 1) *p++ = '.', p = std::copy(digits + 1, digits + n, p);
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        int e = x < 0 ? -x : x;
        *p++ = static_cast<char>('0' + e / 10);
        *p++ = static_cast<char>('0' + e % 10);
    } else if (x >= 0) {
        p = std::copy(digits, digits + x + 1, p);
        if (n > x + 1) *p++ = '.', p = std::copy(digits + x + 1, digits + n, p);
    } else {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -x - 1, '0');
        p = std::copy(digits, digits + n, p);
    }
    return p;
}

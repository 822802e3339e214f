#include "numeral.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char_class.h"

namespace {

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
            scale_ -= fraction ? 1 : 0;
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
        scale_ -= fraction ? 1 : 0; // a digit after the point is a tenth of the one before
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
        if (beyond_) { // lies above the kept digits, below the next
            text += '1';
            --power;
        }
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

namespace {

// Six significant digits of a value and the decimal exponent of the first.
struct Six_digits {
    std::uint32_t digits; // 100000 <= digits < 1000000
    int exponent;         // the value is about digits * 10^(exponent - 5)
};

// Values from 1e-15 up to 1e25 are scaled by at most 10^22 and divided by at
// most 10^20, powers of ten that are exact doubles, so that the scaling is
// one correctly rounded operation.
constexpr double quick_low = 1e-15;
constexpr double quick_high = 1e25;

// floor(b * log10(2)) for every binary exponent b a double has: 78913 / 2^18
// is log10(2) from below, close enough that no product crosses an integer.
int floor_log10_of_power_of_two(int b) { return b * 78913 >> 18; }

// The six leading digits of a finite a > 0 in [quick_low, quick_high),
// rounded to nearest as printf rounds them. Empty when the scaled value lies
// within 1e-7 of a tie between two roundings, a wide margin over its own
// rounding error (below 1e-10 at that size): to_chars settles those exactly.
std::optional<Six_digits> six_digits(double a)
{
    // The decimal exponent x, 10^x <= a < 10^(x+1), estimated from the
    // binary exponent to within one and then corrected, so that the scaled
    // value s has six digits before its point: 1e5 <= s < 1e6.
    int binary_exponent = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
    int x = floor_log10_of_power_of_two(binary_exponent);
    auto scaled = [a](int e) {
        return e <= 5 ? a * powers_of_ten[5 - e] : a / powers_of_ten[e - 5];
    };
    double s = scaled(x);
    if (s >= 1e6) {
        ++x;
        s = scaled(x);
    } else if (s < 1e5) {
        --x;
        s = scaled(x);
    }
    double whole = std::floor(s);
    double fraction = s - whole;
    if (std::fabs(fraction - 0.5) < 1e-7) return std::nullopt;
    auto digits = static_cast<std::uint32_t>(whole);
    if (fraction > 0.5) ++digits;
    if (digits == 1000000) { // 999999.5 and up round to a seventh digit
        digits = 100000;
        ++x;
    }
    return Six_digits{digits, x};
}

// The text printf's "%.6g" gives for six digits: the exponent form when the
// exponent is below -4 or at least the precision, 6; trailing zeros dropped,
// and the point with them when no digit follows it.
char* write_general(char* p, bool negative, Six_digits six)
{
    char digits[6];
    std::uint32_t rest = six.digits;
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    int n = 6;
    while (digits[n - 1] == '0') --n;

    int x = six.exponent;
    if (negative) *p++ = '-';
    if (x < -4 || x >= 6) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            p = std::copy(digits + 1, digits + n, p);
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        int e = x < 0 ? -x : x; // at least two digits, and in this range never more
        *p++ = static_cast<char>('0' + e / 10);
        *p++ = static_cast<char>('0' + e % 10);
    } else if (x >= 0) {
        p = std::copy(digits, digits + x + 1, p);
        if (n > x + 1) {
            *p++ = '.';
            p = std::copy(digits + x + 1, digits + n, p);
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -x - 1, '0');
        p = std::copy(digits, digits + n, p);
    }
    return p;
}

} // namespace

// Zero, the extremes and the values near a rounding tie go to to_chars; the
// rest, nearly every value, are rounded to six digits here without it.
char* format_double(char* first, char* last, double v)
{
    // Infinities and NaNs as the C library writes them, whatever the C++
    // library would: a NaN by its sign bit alone.
    if (!std::isfinite(v)) {
        const char* text = std::signbit(v) ? "-nan" : "nan";
        if (std::isinf(v)) text = v < 0 ? "-inf" : "inf";
        return std::copy(text, text + std::strlen(text), first);
    }
    double a = std::fabs(v);
    std::optional<Six_digits> six;
    if (a >= quick_low && a < quick_high) six = six_digits(a);
    if (!six) return std::to_chars(first, last, v, std::chars_format::general, 6).ptr;
    return write_general(first, v < 0, *six);
}

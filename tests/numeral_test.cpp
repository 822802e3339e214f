// Numerals are read, and results written, exactly as the standard streams
// read and write a double.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeral.h"

namespace {

// Both the real reader and the model below report in this form, so their results compare field by
// field. With failed set, value is only a filler 0, but rest still counts: a failed numeral has
// used up characters too.
struct Extraction {
    bool failed;
    double value;
    std::string rest; // what stays in the input
};

// The text must not be empty: its first character is handed over separately and substr(1) puts the
// others into the buffer. Whatever read_numeral leaves there is then drained into rest, so rest
// shows exactly how far it read.
Extraction extract_with_reader(const std::string& text)
{
    std::stringbuf in{text.substr(1)}; // the token stream has taken the first character
    std::optional<double> v = read_numeral(in, text[0]);
    return Extraction{!v, v.value_or(0), std::string{std::istreambuf_iterator<char>{&in}, {}}};
}

// The characters taken, the value to the bit, or no number.
void expect_read(const std::string& text, bool number, double value, const std::string& rest)
{
    SCOPED_TRACE(text);
    Extraction got = extract_with_reader(text);
    EXPECT_EQ(got.failed, !number);
    // A failed read carries no value worth comparing, and a mismatch in failed has been reported
    // already.
    if (number && !got.failed) {
        // Comparing bytes tells 0.0 from -0.0, which == would call equal.
        EXPECT_EQ(std::memcmp(&got.value, &value, sizeof value), 0)
            << got.value << " for " << value;
    }
    EXPECT_EQ(got.rest, rest);
}

// Beyond the digits that can decide a rounding, only whether one of them is
// not zero counts: here a digit far out breaks a tie between two doubles.
TEST(ReadNumeral, DigitsFarBeyondTheTie)
{
    // Exactly halfway between 1 and the next double, 1 + 2^-52. In the cases below tie.substr(2)
    // drops the "1.", so that the same digits can follow a long run of zeros, with an exponent to
    // scale them back.
    const std::string tie = "1.00000000000000011102230246251565404236316680908203125"; // 1 + 2^-53
    const std::string zeros(5000, '0');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {tie, 1.0}, // a tie goes to the even neighbour
        {tie + zeros, 1.0},
        {tie + zeros + "1", 1.0 + 0x1p-52},
        {tie + zeros + "1e0", 1.0 + 0x1p-52},
        {"0." + zeros + "1" + tie.substr(2) + "e5001", 1.0}, // leading zeros are not digits kept
        {"0." + zeros + "1" + tie.substr(2) + zeros + "1e5001", 1.0 + 0x1p-52},
        {std::string(900, '9') + "e-900", 1.0},
    };
    for (const auto& c : cases) {
        // Some of these texts run to more than 10000 characters, so a failure shows just the
        // start.
        SCOPED_TRACE(c.text.substr(0, 60));
        // The semicolon gives the reader a character to stop at, and rest must show it untouched.
        Extraction got = extract_with_reader(c.text + ";");
        ASSERT_FALSE(got.failed);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.rest, ";");
    }
}

// What the reader makes of each shape: taken as the standard streams take
// it, fixed here rather than asked of the host library, whose extraction
// differs between implementations on the odd shapes.
TEST(ReadNumeral, Shapes)
{
    // Characters once taken are not given back: "1e+-5" fails with only "-5" left, the letter and
    // the plus sign being gone. A value too large fails after the whole numeral is taken, so
    // "1e400e" leaves "e", while one too small is still a number: "2e-324" reads as zero and
    // "3e-324" as the smallest subnormal. The hexadecimal values fix the expected bits without a
    // decimal conversion.
    const struct {
        const char* text;
        bool number;
        double value;
        const char* rest; // what stays in the input
    } cases[] = {
        {"0", true, 0x0p+0, ""},
        {"007", true, 0x1.cp+2, ""},
        {"1.5", true, 0x1.8p+0, ""},
        {".5", true, 0x1p-1, ""},
        {"5.", true, 0x1.4p+2, ""},
        {"1.2.3", true, 0x1.3333333333333p+0, ".3"},
        {"1e5", true, 0x1.86ap+16, ""},
        {"1E5", true, 0x1.86ap+16, ""},
        {"1e+5", true, 0x1.86ap+16, ""},
        {"1e-5", true, 0x1.4f8b588e368f1p-17, ""},
        {"1.e5", true, 0x1.86ap+16, ""},
        {".e5", false, 0, "e5"},
        {".", false, 0, ""},
        {"1e", false, 0, ""},
        {"1E", false, 0, ""},
        {"1e+", false, 0, ""},
        {"1e-", false, 0, ""},
        {"1e5e", true, 0x1.86ap+16, "e"},
        {"1e5.5", true, 0x1.86ap+16, ".5"},
        {"1e+-5", false, 0, "-5"},
        {"1ee5", false, 0, "e5"},
        {"2x", true, 0x1p+1, "x"},
        {"1e999", false, 0, ""},
        {"1e308", true, 0x1.1ccf385ebc8ap+1023, ""},
        {"1.7976931348623158e308", true, 0x1.fffffffffffffp+1023, ""},
        {"1.7976931348623159e308", false, 0, ""},
        {"1e-999", true, 0x0p+0, ""},
        {"4e-320", true, 0x0.0000000001fap-1022, ""},
        {"2e-324", true, 0x0p+0, ""},
        {"3e-324", true, 0x0.0000000000001p-1022, ""},
        {"0.0000000000000000000000001e-300", true, 0x0p+0, ""},
        {"0e999", true, 0x0p+0, ""},
        {"0.000e-99999999999999999999", true, 0x0p+0, ""},
        {"000.000", true, 0x0p+0, ""},
        {"123456789012345", true, 0x1.c12218377de4p+46, ""},
        {"1234567890123456", true, 0x1.18b54f22aebp+50, ""},
        {"12345678901234567890", true, 0x1.56a95319d63e1p+63, ""},
        {"1e22", true, 0x1.0f0cf064dd592p+73, ""},
        {"1e23", true, 0x1.52d02c7e14af6p+76, ""},
        {"1.5e-22", true, 0x1.6aad80c11872cp-73, ""},
        {"123456789012345e-22", true, 0x1.a831bd731a26p-27, ""},
        {"123456789012345e-23", true, 0x1.535afdf5ae84dp-30, ""},
        {"4.9e-324", true, 0x0.0000000000001p-1022, ""},
        {"1e+22", true, 0x1.0f0cf064dd592p+73, ""},
        {"0.1e23", true, 0x1.0f0cf064dd592p+73, ""},
        {"100000000000000000000000", true, 0x1.52d02c7e14af6p+76, ""},
        {"9.999999999999999e22", true, 0x1.52d02c7e14af6p+76, ""},
        {"1e-", false, 0, ""},
        {"1.e", false, 0, ""},
        {"7e00000000000000000001", true, 0x1.18p+6, ""},
        {"1e99999999999999999999999", false, 0, ""},
        {"1e-99999999999999999999999", true, 0x0p+0, ""},
        {"0e99999999999999999999999", true, 0x0p+0, ""},
        {"00000000000000000000000000001", true, 0x1p+0, ""},
        {"123456789012345678901234567890", true, 0x1.8ee90ff6c373ep+96, ""},
        {"9007199254740993", true, 0x1p+53, ""},
        {"0.1", true, 0x1.999999999999ap-4, ""},
        {"1e400e", false, 0, "e"},
        {"17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901"
         "79775872070963302864166928879109465555478519404026306574886715058206819089020007083836762"
         "73854845817711531764475730270069855571366959622842914819860834936475292719074168444365510"
         "70434271155969950809304288017790417449779.5",
         true, 0x1.9999999999999p+1020, ""},
    };
    for (const auto& c : cases) expect_read(c.text, c.number, c.value, c.rest);
}

// An independent model of the same rules: digits with at most one '.', at
// least one digit, then an exponent whose letter must be followed by digits;
// the value is strtod's, and one too large for a double is no number.
Extraction read_by_model(const std::string& text)
{
    // The bounds check lets the code below ask about a position at or past the end and simply get
    // false.
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::size_t i = 0;
    bool digits = false, point = false;
    // Stops at the first character that is neither a digit nor the first point: for "1.2.3" i ends
    // at 3, leaving ".3".
    for (; i < text.size(); ++i) {
        if (digit(i))
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // A lone point has been taken by now, so ".e5" leaves "e5" and not the whole text.
    if (!digits) return Extraction{true, 0, text.substr(i)};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // j is past the letter and a sign if there was one, and these stay taken: "1e+-5" gives j
        // = 3 and leaves "-5". At the end of the text substr(j) is empty, as for "1e".
        if (!digit(j)) return Extraction{true, 0, text.substr(j)};
        while (digit(j)) ++j;
        i = j;
    }
    // Only the accepted prefix goes to strtod, which knows more forms than these rules: given all
    // of "0x1" it would read a hexadecimal 1, where the model takes "0" and leaves "x1".
    double v = std::strtod(text.substr(0, i).c_str(), nullptr);
    // strtod gives infinity on overflow, which becomes a failure with the numeral still taken.
    // Underflow gives zero or a subnormal and stays a number.
    return Extraction{std::isinf(v), std::isinf(v) ? 0 : v, text.substr(i)};
}

TEST(ReadNumeral, RandomNumeralLikeText)
{
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    std::mt19937 random{20261222};
    const std::string alphabet = "0123456789..eE+-x; ";
    for (int i = 0; i < 20000; ++i) {
        // The first character is a digit or a point, as a numeral starts with one of these; what
        // follows may be anything from the alphabet, up to 11 characters.
        std::string text(1, "0123456789."[random() % 11]);
        int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        Extraction want = read_by_model(text);
        expect_read(text, !want.failed, want.value, want.rest);
        // The checks in expect_read do not end the test by themselves; one bad text is enough to
        // report.
        if (HasFailure()) break;
    }
}

// A fresh stream for each value keeps the default settings, six significant digits among them.
std::string stream_text(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// The result of format_double marks where the text ends, so no terminating zero is needed. 16
// characters hold the longest default form, such as "-1.79769e+308" with 13.
std::string formatted(double v)
{
    char text[16];
    return std::string(text, format_double(text, std::end(text), v));
}

void expect_written_as_streams_write(const std::vector<double>& values)
{
    for (double v : values) {
        // The bits are shown because neighbouring doubles can share the same six-digit text. The
        // first difference ends the loop.
        ASSERT_EQ(formatted(v), stream_text(v))
            << "for the bits " << std::hex << std::bit_cast<std::uint64_t>(v);
    }
}

TEST(FormatDouble, EdgesOfRoundingAndNotation)
{
    // 1234565 and 1234575 are exact ties at six digits and go to the even digit: 1.23456e+06 and
    // 1.23458e+06. 999999.5 rounds up into a seventh digit and so changes notation, to 1e+06;
    // 0.0001 is still written plainly, 0.00001 as 1e-05.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1,
                                  -1,
                                  0.5,
                                  2.5,
                                  12.5,
                                  1234565,
                                  1234575,
                                  999999.5,
                                  9999995,
                                  99999.95,
                                  999999,
                                  1e6,
                                  100000,
                                  123456,
                                  0.0001,
                                  0.00001,
                                  9.999995e-5,
                                  9.9999949e-5,
                                  0.000123456789,
                                  1e-5,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308};
    for (int k = -30; k <= 30; ++k) {
        double p = std::pow(10.0, k);
        // The factors sit on both sides of a carry: with p = 1, 9.9999949999 is written 9.99999
        // but 9.9999995 becomes 10.
        for (double m : {1.0, 9.999995, 9.9999949999, 1.234565, 1.000005, 5.0, 9.9999995})
            values.push_back(m * p);
        // Just below a power of ten the value has one decimal exponent and its rounded text the
        // next: the double before 1 is written as 1.
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, INFINITY));
    }
    expect_written_as_streams_write(values);
}

// Whatever the library writes for them: NaN by its sign bit alone.
TEST(FormatDouble, InfinitiesAndNaNs)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last two are signalling NaNs, the final one built from its bits: exponent all ones, top
    // fraction bit clear, some lower bits set, sign clear.
    const struct {
        double value;
        const char* text;
    } cases[] = {{inf, "inf"},
                 {-inf, "-inf"},
                 {std::copysign(nan, 1.0), "nan"},
                 {std::copysign(nan, -1.0), "-nan"},
                 {std::copysign(std::numeric_limits<double>::signaling_NaN(), -1.0), "-nan"},
                 {std::bit_cast<double>(std::uint64_t{0x7ff0000000000123}), "nan"}};
    for (const auto& c : cases) EXPECT_EQ(formatted(c.value), c.text);
}

TEST(FormatDouble, RandomValues)
{
    std::mt19937_64 random{20261222};
    std::vector<double> values;
    for (int i = 0; i < 100000; ++i) {
        double v = std::bit_cast<double>(random()); // every binary exponent, subnormals too
        // Infinities and NaNs have a test of their own above.
        if (std::isfinite(v)) values.push_back(v);
    }
    // Random bits rarely land in the range written without an exponent, so these spread evenly
    // over the powers of ten from -20 to 30.
    std::uniform_real_distribution<double> log_scale{-20, 30};
    for (int i = 0; i < 100000; ++i) values.push_back(std::pow(10.0, log_scale(random)));
    // For example 123456 * 10 + 5 = 1234565, scaled by a power from -25 to 14. The remainder is
    // made an int before 25 is subtracted, since an unsigned difference would wrap round.
    for (int i = 0; i < 50000; ++i) // seven digits ending in 5: the ties of six-digit rounding
        values.push_back((static_cast<double>(random() % 900000 + 100000) * 10 + 5) *
                         std::pow(10.0, static_cast<int>(random() % 40) - 25));
    expect_written_as_streams_write(values);
}

} // namespace

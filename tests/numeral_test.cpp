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

struct Extraction {
    bool failed;
    double value;
    std::string rest; // what stays in the input
};

Extraction extract_with_stream(const std::string& text)
{
    std::istringstream in{text};
    double v = 0;
    in >> v;
    Extraction r{in.fail(), v, ""};
    in.clear();
    r.rest.assign(std::istreambuf_iterator<char>{in}, {});
    return r;
}

Extraction extract_with_reader(const std::string& text)
{
    std::stringbuf in{text.substr(1)}; // the token stream has taken the first character
    std::optional<double> v = read_numeral(in, text[0]);
    return Extraction{!v, v.value_or(0), std::string{std::istreambuf_iterator<char>{&in}, {}}};
}

// The same characters taken, the same value to the bit, and failure alike.
void expect_read_as_stream_reads(const std::string& text)
{
    SCOPED_TRACE(text);
    Extraction want = extract_with_stream(text);
    Extraction got = extract_with_reader(text);
    EXPECT_EQ(got.failed, want.failed);
    if (!got.failed) {
        EXPECT_EQ(std::memcmp(&got.value, &want.value, sizeof got.value), 0) << got.value;
    }
    EXPECT_EQ(got.rest, want.rest);
}

// Beyond the digits that can decide a rounding, only whether one of them is
// not zero counts: here a digit far out breaks a tie between two doubles.
TEST(ReadNumeral, DigitsFarBeyondTheTie)
{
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
        SCOPED_TRACE(c.text.substr(0, 60));
        Extraction got = extract_with_reader(c.text + ";");
        ASSERT_FALSE(got.failed);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.rest, ";");
    }
}

TEST(ReadNumeral, Shapes)
{
    for (const char* text :
         {"0",
          "007",
          "1.5",
          ".5",
          "5.",
          "1.2.3",
          "1e5",
          "1E5",
          "1e+5",
          "1e-5",
          "1.e5",
          ".e5",
          ".",
          "1e",
          "1E",
          "1e+",
          "1e-",
          "1e5e",
          "1e5.5",
          "1e+-5",
          "1ee5",
          "2x",
          "1e999",
          "1e308",
          "1.7976931348623158e308",
          "1.7976931348623159e308",
          "1e-999",
          "4e-320",
          "2e-324",
          "3e-324",
          "0.0000000000000000000000001e-300",
          "0e999",
          "0.000e-99999999999999999999",
          "000.000",
          "123456789012345",
          "1234567890123456",
          "12345678901234567890",
          "1e22",
          "1e23",
          "1.5e-22",
          "123456789012345e-22",
          "123456789012345e-23",
          "4.9e-324",
          "1e+22",
          "0.1e23",
          "100000000000000000000000",
          "9.999999999999999e22",
          "1e-",
          "1.e",
          "7e00000000000000000001",
          "1e99999999999999999999999",
          "1e-99999999999999999999999",
          "0e99999999999999999999999",
          "00000000000000000000000000001",
          "123456789012345678901234567890",
          "9007199254740993",
          "0.1",
          "1e400e",
          "17976931348623158079372897140530341507993413271003782693617377898044496829276475094"
          "66490179775872070963302864166928879109465555478519404026306574886715058206819089020"
          "00708383676273854845817711531764475730270069855571366959622842914819860834936475292"
          "71907416844436551070434271155969950809304288017790417449779.5"})
        expect_read_as_stream_reads(text);
}

TEST(ReadNumeral, RandomNumeralLikeText)
{
    std::mt19937 random{20261222};
    const std::string alphabet = "0123456789..eE+-x; ";
    for (int i = 0; i < 20000; ++i) {
        std::string text(1, "0123456789."[random() % 11]);
        int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        expect_read_as_stream_reads(text);
        if (HasFailure()) break;
    }
}

std::string stream_text(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string formatted(double v)
{
    char text[16];
    return std::string(text, format_double(text, std::end(text), v));
}

void expect_written_as_streams_write(const std::vector<double>& values)
{
    for (double v : values) {
        ASSERT_EQ(formatted(v), stream_text(v))
            << "for the bits " << std::hex << std::bit_cast<std::uint64_t>(v);
    }
}

TEST(FormatDouble, EdgesOfRoundingAndNotation)
{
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
                                  1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    for (int k = -30; k <= 30; ++k) {
        double p = std::pow(10.0, k);
        for (double m : {1.0, 9.999995, 9.9999949999, 1.234565, 1.000005, 5.0, 9.9999995})
            values.push_back(m * p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, INFINITY));
    }
    expect_written_as_streams_write(values);
}

TEST(FormatDouble, RandomValues)
{
    std::mt19937_64 random{20261222};
    std::vector<double> values;
    for (int i = 0; i < 100000; ++i) {
        double v = std::bit_cast<double>(random()); // every binary exponent, subnormals too
        if (std::isfinite(v)) values.push_back(v);
    }
    std::uniform_real_distribution<double> log_scale{-20, 30};
    for (int i = 0; i < 100000; ++i) values.push_back(std::pow(10.0, log_scale(random)));
    for (int i = 0; i < 50000; ++i) // seven digits ending in 5: the ties of six-digit rounding
        values.push_back((static_cast<double>(random() % 900000 + 100000) * 10 + 5) *
                         std::pow(10.0, static_cast<int>(random() % 40) - 25));
    expect_written_as_streams_write(values);
}

} // namespace

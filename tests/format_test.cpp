// Every result is written exactly as an output stream writes a double by
// default. The values reach the program as numerals that denote them exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// A statement whose value is exactly v: its shortest exact numeral, negated
// with unary minus where needed.
std::string statement_for(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%.17g;\n", std::signbit(v) ? "-" : "", std::fabs(v));
    return text;
}

std::string default_format(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

void expect_written_as_streams_write(const std::vector<double>& values)
{
    std::string input, want;
    for (double v : values) {
        input += statement_for(v);
        want += "> = " + default_format(v) + "\n";
    }
    want += "> ";
    Outcome got = run_calculator(input);
    ASSERT_EQ(got.err, "");
    if (got.out == want) return;
    // Name the first value that differs rather than print megabytes.
    std::istringstream g{got.out}, w{want};
    std::string gl, wl;
    for (double v : values) {
        std::getline(g, gl);
        std::getline(w, wl);
        ASSERT_EQ(gl, wl) << "for the value " << statement_for(v);
    }
    FAIL() << "outputs differ after the last value";
}

TEST(DefaultFormat, EdgesOfRoundingAndNotation)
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
                                  1.7976931348623157e308};
    for (int k = -30; k <= 30; ++k) {
        double p = std::pow(10.0, k);
        for (double m : {1.0, 9.999995, 9.9999949999, 1.234565, 1.000005, 5.0, 9.9999995})
            values.push_back(m * p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, INFINITY));
    }
    expect_written_as_streams_write(values);
}

TEST(DefaultFormat, RandomValues)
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

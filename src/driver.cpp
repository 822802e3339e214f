#include "driver.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include "grammar.h"

namespace {

// Writes text into the buffer of std::cout and, with `send`, hands the
// buffer on to the device. The stream's own write and flush cost more than
// the few characters of a pass; the effect is theirs: nothing is written
// once the stream has failed, and a failure marks it bad.
void write_out(std::string_view text, bool send)
{
    if (!std::cout) return;
    std::streambuf& out = *std::cout.rdbuf();
    auto size = static_cast<std::streamsize>(text.size());
    if (out.sputn(text.data(), size) != size || (send && out.pubsync() != 0))
        std::cout.setstate(std::ios::badbit);
}

// The value as printf's "%.6g" writes it, which is how an output stream
// writes a double by default. A value in the usual range is scaled by an
// exact power of ten, one correctly rounded operation, and rounded to six
// digits; zero, the extremes, infinities, NaNs and the rare value too close
// to a rounding tie for that to be certain go to to_chars.
char* format_value(char* first, char* last, double v)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto exact = [&] { return std::to_chars(first, last, v, std::chars_format::general, 6).ptr; };
    double a = std::fabs(v);
    if (!(a >= 1e-15 && a < 1e25)) return exact();

    // The decimal exponent x of a, 10^x <= a < 10^(x+1), estimated from the
    // binary exponent to within one and then corrected, so that the scaled
    // value s holds the six leading digits: 1e5 <= s < 1e6.
    int x = (static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023) * 78913 >> 18;
    auto scaled = [&](int e) { return e <= 5 ? a * powers[5 - e] : a / powers[e - 5]; };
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

// "= ", the value as an output stream writes a double by default (six
// significant digits, as printf's %g) and a line end, sent at once.
void write_result(double value)
{
    char line[32];
    char* p = std::copy(result.begin(), result.end(), line);
    p = format_value(p, std::end(line) - 1, value);
    *p++ = '\n';
    write_out({line, static_cast<std::size_t>(p - line)}, true);
}

void drain_input()
{
    char ch;
    while (std::cin >> ch && ch != ';') {
    }
}

} // namespace

void clean_up_mess() { ts.ignore(print); }

void calculate()
{
    while (true) {
        try {
            write_out(prompt, false);
            Token t = ts.get();
            while (t.kind == print) t = ts.get();
            if (t.kind == quit) return;
            ts.unget(t);
            write_result(statement());
        } catch (std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            clean_up_mess();
        }
    }
}

int run_calculator()
{
    try {
        calculate();
    } catch (std::exception& e) {
        std::cerr << "exception: " << e.what() << std::endl;
        drain_input();
        return 1;
    } catch (...) {
        std::cerr << "exception\n";
        drain_input();
        return 2;
    }
    // Results that never reached their destination are a failure, not success.
    if (!std::cout.flush()) {
        std::cerr << "write error" << std::endl;
        return 1;
    }
    return 0;
}

Console_output::Console_output() : previous{std::cout.rdbuf(this)}
{
    setp(buffer, buffer + capacity);
}

Console_output::~Console_output()
{
    std::cout.flush();
    std::cout.rdbuf(previous);
}

Console_output::int_type Console_output::overflow(int_type c)
{
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int Console_output::sync()
{
    char* p = pbase();
    while (p < pptr()) {
        ssize_t n = ::write(1, p, pptr() - p);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
    }
    // Keep only what was not written; the stream then reports the failure.
    std::ptrdiff_t rest = pptr() - p;
    std::copy(p, pptr(), buffer);
    setp(buffer, buffer + capacity);
    pbump(static_cast<int>(rest));
    return rest == 0 ? 0 : -1;
}

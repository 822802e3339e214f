#include "driver.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "grammar.h"

namespace {

// "= ", the value as an output stream writes a double by default (six
// significant digits, as printf's %g) and a line end, made in one piece and
// written at once.
void write_result(double value)
{
    char line[32];
    char* p = std::copy(result.begin(), result.end(), line);
    p = std::to_chars(p, std::end(line) - 1, value, std::chars_format::general, 6).ptr;
    *p++ = '\n';
    std::cout.write(line, p - line).flush();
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
            std::cout << prompt;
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
    const char* p = pbase();
    while (p < pptr()) {
        ssize_t n = ::write(1, p, pptr() - p);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1; // the stream then reports the failure
        p += n;
    }
    setp(buffer, buffer + capacity);
    return 0;
}

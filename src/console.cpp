#include "console.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <unistd.h>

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

void write_out(std::string_view text, bool send)
{
    if (!std::cout) return;
    std::streambuf& out = *std::cout.rdbuf();
    auto size = static_cast<std::streamsize>(text.size());
    if (out.sputn(text.data(), size) != size || (send && out.pubsync() != 0))
        std::cout.setstate(std::ios::badbit);
}

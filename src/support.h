// The one way errors are raised: report on standard error, then throw.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A message and a line end on standard error, as `std::cerr << text <<
// std::endl` writes them; with `send` false they wait in the stream's buffer
// for the next line, so that the two copies of a message go out in one write
// where the buffer holds both.
void write_message(std::string_view text, bool send);

// A message fixed when the program is built. Its exception is made at its
// first use, not before main, where a failure to allocate could not be
// reported, and is kept: raising it again allocates nothing, and a copy of
// it shares its text.
class Fixed_message {
public:
    constexpr explicit Fixed_message(const char* literal) : text{literal} {}
    Fixed_message(const Fixed_message&) = delete;
    Fixed_message& operator=(const Fixed_message&) = delete;

    // The exception, made first, then the first copy of the message. Cold:
    // the compiler moves the paths that raise an error out of the way, where
    // the unwinder reads little to pass the frame.
    [[gnu::cold]] const std::runtime_error& report() const;

private:
    std::string_view text; // of a literal, which ends in a null character
    mutable std::optional<std::runtime_error> made;
};

// Inline, so that the throw is made in the frame that finds the fault: each
// frame between the throw and the loop's handler costs the unwinder more
// than the rest of the error. The exception exists before its message is
// written: a failure to make it leaves no copy of the message behind.
[[noreturn, gnu::always_inline]] inline void error(const Fixed_message& message)
{
    const std::runtime_error& e = message.report(); // before the throw allocates
    throw e;
}

[[noreturn]] void error(std::string s1, std::string s2);

#include "support.h"

#include <iostream>
#include <stdexcept>

void write_message(std::string_view text, bool send)
{
    // A stream's output: nothing once it has failed, its tied stream flushed
    // first, and a failure to take the text marks it bad.
    std::ostream& err = std::cerr;
    if (!err.good()) {
        err.setstate(std::ios::failbit);
        return;
    }
    if (err.tie() != nullptr) err.tie()->flush();
    std::streambuf& out = *err.rdbuf();
    auto size = static_cast<std::streamsize>(text.size());
    if (out.sputn(text.data(), size) != size || out.sputc('\n') != '\n' ||
        (send && out.pubsync() != 0))
        err.setstate(std::ios::badbit);
}

// The message is written before the exception exists; the handler in the
// loop writes the second copy, and both go out in one write. The text is a
// view, so that a caller builds no string that its frame must destroy while
// the exception passes.
void error(std::string_view errormessage)
{
    write_message(errormessage, false);
    throw std::runtime_error{std::string{errormessage}};
}

// A name in a message may be huge: the message is allocated once at its
// size, and the parts are let go before it is copied into the exception.
void error(std::string s1, std::string s2)
{
    std::string message;
    message.reserve(s1.size() + s2.size());
    message.append(s1).append(s2);
    std::string{}.swap(s1);
    std::string{}.swap(s2);
    write_message(message, false);
    throw std::runtime_error{message};
}

#include "support.h"

#include <iostream>

namespace {

// What `stream.tie()->flush()` does, without the sentry that a flush takes
// and that the tied stream, tied to nothing, does not need.
void flush_tied(std::ostream& stream)
{
    std::ostream* tied = stream.tie();
    if (tied == nullptr || tied->rdbuf() == nullptr || !tied->good() || tied->tie() != nullptr) {
        if (tied != nullptr) tied->flush();
        return;
    }
    if (tied->rdbuf()->pubsync() == -1) tied->setstate(std::ios::badbit);
}

} // namespace

void write_message(std::string_view text, bool send)
{
    // A stream's output: nothing once it has failed, its tied stream flushed
    // first so that the two keep their order wherever they meet, and a
    // failure to take the text marks it bad.
    std::ostream& err = std::cerr;
    if (!err.good()) {
        err.setstate(std::ios::failbit);
        return;
    }
    flush_tied(err);
    std::streambuf& out = *err.rdbuf();
    auto size = static_cast<std::streamsize>(text.size());
    if (out.sputn(text.data(), size) != size || out.sputc('\n') != '\n' ||
        (send && out.pubsync() != 0))
        err.setstate(std::ios::badbit);
}

const std::runtime_error& Fixed_message::report() const
{
    if (!made) made.emplace(text.data());
    write_message(text, false);
    return *made;
}

// A name in a message may be huge: the message is allocated once at its
// size, and the parts are let go before the exception is made from it. The
// handler in the loop writes the second copy, and both go out together.
void error(std::string s1, std::string s2)
{
    std::string message;
    message.reserve(s1.size() + s2.size());
    message.append(s1).append(s2);
    std::string{}.swap(s1);
    std::string{}.swap(s2);
    std::runtime_error e{message};
    std::string{}.swap(message);
    write_message(e.what(), false);
    throw e;
}

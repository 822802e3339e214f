#include "support.h"

#include <iostream>
#include <sys/stat.h>

namespace {

// Whether a reader can see standard output and standard error together, and
// so their order: everywhere but where standard output is a regular file
// that standard error does not also go to. A file keeps what is written to
// it in its own order, and there a flush before each message would cost a
// write for each, while a prompt is all that waits.
bool streams_meet()
{
    struct stat out, err;
    if (::fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return true;
    return ::fstat(2, &err) == 0 && err.st_dev == out.st_dev && err.st_ino == out.st_ino;
}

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
    // first where the two can meet, and a failure to take the text marks it
    // bad. The descriptors stay where they are for the whole session.
    static const bool meet = streams_meet();
    std::ostream& err = std::cerr;
    if (!err.good()) {
        err.setstate(std::ios::failbit);
        return;
    }
    if (meet) flush_tied(err);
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

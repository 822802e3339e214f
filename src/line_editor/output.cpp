// The editor's output: what the editor, the Tab list and the redraw write
// to the terminal goes through a stream of ours, whose bytes go out whole.
// A terminal left non-blocking by whoever started the program is waited
// on, as the program's own output is; the C library's stream would drop
// what the terminal was not ready for.
#include "editor.h"

#include "ready.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace line_editing {

bool write_out(const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(1, bytes, size);
        if (n < 0) {
            if (errno == EINTR || ready_after_waiting(1, POLLOUT)) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

ssize_t write_stream(void*, const char* bytes, std::size_t size)
{
    return write_out(bytes, size) ? static_cast<ssize_t>(size) : 0; // 0: a failure
}

} // namespace

// Line-buffered, as the C library's own stream is at a terminal. Where its
// buffer cannot be had, the library writes each byte as it comes.
FILE* open_output()
{
    cookie_io_functions_t functions{};
    functions.write = write_stream;
    FILE* out = fopencookie(nullptr, "w", functions);
    if (out != nullptr) std::setvbuf(out, nullptr, _IOLBF, BUFSIZ);
    return out;
}

} // namespace line_editing

// Loaded ahead of the C library (LD_PRELOAD) by the race tests: holds the
// program once, at the moment CALC_HOLD names, until the test has done
// what it does there. It says so by making the file CALC_HELD names, and
// goes on once the test has removed it, or after 10 s.
//   look: right after the first look at standard input (poll, no timeout)
//         that finds input waiting;
//   wait: right before the first wait for standard input (a read of it, or
//         a select with no timeout).
// The C library's checked functions, inline in its headers, are not the
// ones this file defines.
#undef _FORTIFY_SOURCE
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

bool held = false;

bool holds(const char* moment)
{
    const char* named = std::getenv("CALC_HOLD");
    return !held && named != nullptr && std::strcmp(named, moment) == 0;
}

void hold()
{
    held = true;
    const char* file = std::getenv("CALC_HELD");
    if (file == nullptr) return;
    int made = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0) return;
    ::close(made);
    for (int waited = 0; waited < 10000 && ::access(file, F_OK) == 0; ++waited) ::usleep(1000);
}

template <class Function> Function* real(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static auto* next = real<int(pollfd*, nfds_t, int)>("poll");
    int ready = next(fds, n, timeout);
    if (timeout == 0 && n == 1 && fds[0].fd == 0 && ready > 0 && holds("look")) hold();
    return ready;
}

extern "C" ssize_t read(int fd, void* bytes, size_t size)
{
    static auto* next = real<ssize_t(int, void*, size_t)>("read");
    if (fd == 0 && holds("wait")) hold();
    return next(fd, bytes, size);
}

extern "C" int pselect(int n, fd_set* in, fd_set* out, fd_set* failed, const timespec* timeout,
                       const sigset_t* mask)
{
    static auto* next =
        real<int(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>("pselect");
    if (timeout == nullptr && in != nullptr && n > 0 && FD_ISSET(0, in) && holds("wait")) hold();
    return next(n, in, out, failed, timeout, mask);
}

// Loaded ahead of the C library (LD_PRELOAD) by the typed-ahead test: the
// first look at standard input that finds it ready without waiting (poll
// with no timeout) comes back only once the test has typed its keys. It
// says so by making the file CALC_LOOKED names, and returns once the test
// has removed it, or after 10 s.
// The C library's checked poll, an inline function of its header, is not
// the one this file defines.
#undef _FORTIFY_SOURCE
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern "C" int poll(pollfd* fds, nfds_t n, int timeout)
{
    static auto* real = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    int ready = real(fds, n, timeout);
    static bool once = false;
    const char* looked = std::getenv("CALC_LOOKED");
    if (once || looked == nullptr || timeout != 0 || n != 1 || fds[0].fd != 0 || ready <= 0)
        return ready;
    once = true;
    int made = ::open(looked, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0) return ready;
    ::close(made);
    for (int waited = 0; waited < 10000 && ::access(looked, F_OK) == 0; ++waited) ::usleep(1000);
    return ready;
}

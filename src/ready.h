// Waiting for a descriptor that whoever started the program left
// non-blocking. Header only, as the line editor module links nothing of
// the program.
#pragma once

#include <cerrno>
#include <poll.h>

// After a read or a write of `fd` has failed: true once `fd` is ready for
// `events`, where it failed only for not being ready yet. Not being ready
// is never taken for an end or a failure.
inline bool ready_after_waiting(int fd, short events)
{
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, -1);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// Whether input waits to be read on `fd` now, without waiting for any.
inline bool input_waiting(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

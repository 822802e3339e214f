// Loaded ahead of the C library (LD_PRELOAD), fails one allocation on
// purpose: with FAIL_AT=N the Nth call of malloc, calloc, realloc or an
// aligned allocation returns null with ENOMEM, as exhausted memory would;
// every other call goes to the C library's own allocator. With
// FAIL_COUNT=path the number of calls made is written there at exit, so
// that a sweep knows how many there are to fail.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

unsigned long calls = 0;

// Read at the first call: getenv and the parsing allocate nothing.
unsigned long fail_at()
{
    static unsigned long at = [] {
        const char* text = std::getenv("FAIL_AT");
        return text != nullptr ? std::strtoul(text, nullptr, 10) : 0UL;
    }();
    return at;
}

bool fails() { return ++calls == fail_at(); }

[[gnu::destructor]] void report_calls()
{
    const char* path = std::getenv("FAIL_COUNT");
    if (path == nullptr) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\n';
    unsigned long n = calls;
    do *--p = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    if (::write(fd, p, static_cast<std::size_t>(digits + sizeof digits - p)) < 0) {
        // nothing to be done: the sweep sees no count
    }
    ::close(fd);
}

void* refused()
{
    errno = ENOMEM;
    return nullptr;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) { return fails() ? refused() : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size)
{
    return fails() ? refused() : __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) { return fails() ? refused() : __libc_realloc(p, size); }

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return fails() ? refused() : __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return fails() ? refused() : __libc_memalign(alignment, size);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size)
{
    if (fails()) return ENOMEM;
    void* q = __libc_memalign(alignment, size);
    if (q == nullptr) return ENOMEM;
    *p = q;
    return 0;
}
}

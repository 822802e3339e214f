#include "stack.h"

#include <algorithm>
#include <alloca.h>
#include <cstdint>
#include <cstring>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

constexpr std::uintptr_t page = 4096;

// The end of the main thread's stack: the kernel puts the program's file
// name at its very top. The limit on the stack counts from there.
std::uintptr_t stack_top(std::uintptr_t here)
{
    const auto* file = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (file == nullptr) return here;
    auto end = reinterpret_cast<std::uintptr_t>(file) + std::strlen(file) + 1;
    return std::max(here, (end + page - 1) & ~(page - 1));
}

// The most stack below `used` bytes of it that the limit allows, after
// raising the soft limit towards `wanted` as far as the hard one lets it.
std::size_t stack_room(std::size_t used, std::size_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    // The kernel counts whole pages, that of the lowest byte included, and
    // the frame that grows the stack lies below the caller's.
    rlim_t need = used + wanted + 2 * page;
    if (limit.rlim_cur < need) {
        limit.rlim_cur = std::min(need, limit.rlim_max);
        if (setrlimit(RLIMIT_STACK, &limit) != 0) getrlimit(RLIMIT_STACK, &limit);
    }
    rlim_t spare = used + 2 * page;
    return limit.rlim_cur > spare ? std::min<std::size_t>(wanted, limit.rlim_cur - spare) : 0;
}

// Whether the address space has room for `bytes` more: a trial mapping is
// charged against the limit as the stack's growth would be.
bool address_space_has_room(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

// One write at the bottom of the area extends the stack's mapping over all
// of it; the pages in between stay untouched. Not inlined, so that the area
// is given up on return. Built without stack-clash probes, which would
// touch every page.
[[gnu::noinline]] void grow_stack(std::size_t bytes)
{
    auto* area = static_cast<volatile char*>(alloca(bytes));
    area[0] = 0;
}

} // namespace

std::size_t secure_stack(std::size_t wanted)
{
    char here;
    auto sp = reinterpret_cast<std::uintptr_t>(&here);
    std::size_t bytes = stack_room(stack_top(sp) - sp, wanted);
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        while (bytes >= page && !address_space_has_room(bytes)) bytes /= 2;
    if (bytes < page) return 0;
    grow_stack(bytes);
    return bytes;
}

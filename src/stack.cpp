#include "stack.h"

#include <algorithm>
#include <alloca.h>
#include <cstdint>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

constexpr std::uintptr_t page = 4096;

// Takes the stack as one area and writes a byte in each of its pages from
// the top down, as deeper and deeper calls would; each page is handed back
// once the next is in, so the memory in use never grows by more than a
// page. Not inlined, so that the area is given up on return.
[[gnu::noinline]] void grow_stack(std::size_t bytes)
{
    auto base = reinterpret_cast<std::uintptr_t>(alloca(bytes));
    std::uintptr_t first = (base + page - 1) & ~(page - 1); // the pages wholly in the area
    std::uintptr_t top = (base + bytes) & ~(page - 1);
    for (std::uintptr_t p = top; p > first; p -= page) {
        *reinterpret_cast<volatile char*>(p - page) = 0;
        if (p < top) madvise(reinterpret_cast<void*>(p), page, MADV_DONTNEED);
    }
    if (first < top) madvise(reinterpret_cast<void*>(first), page, MADV_DONTNEED);
}

} // namespace

void reserve_stack(std::size_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min<std::size_t>(bytes, limit.rlim_cur / 2);
    grow_stack(bytes);
}

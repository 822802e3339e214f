#include "stack.h"

#include <algorithm>
#include <alloca.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// `address` rounded up to the next multiple of `page`, a power of two.
constexpr std::uintptr_t round_up_to_page(std::uintptr_t address, std::uintptr_t page)
{
    return (address + page - 1) & ~(page - 1);
}

// The end of the main thread's stack: the kernel puts the program's file
// name at its very top. The limit on the stack counts from there.
std::uintptr_t stack_top(std::uintptr_t here, std::uintptr_t page)
{
    const auto* file = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (file == nullptr) return here;
    auto end = reinterpret_cast<std::uintptr_t>(file) + std::strlen(file) + 1;
    return std::max(here, round_up_to_page(end, page));
}

// Below the program's arguments and environment, the strings at the top of
// the stack, the kernel leaves a gap of a random size, up to 8 KiB (on some
// systems a page), before the tables that follow. The gap is counted at its
// largest, and the names of the platform and the alignment beside it, so
// that the stack used, and with it the nesting bound, is the same in every
// run. The lowest string is the program's name as it was invoked, and the
// random bytes the kernel hands the program lie just below the gap.
std::uintptr_t used_stack(std::uintptr_t here, std::uintptr_t top, std::uintptr_t page)
{
    const std::uintptr_t largest_gap = std::max<std::uintptr_t>(8 << 10, page) + 128;
    auto strings = reinterpret_cast<std::uintptr_t>(program_invocation_name);
    auto below_gap = static_cast<std::uintptr_t>(getauxval(AT_RANDOM));
    if (below_gap <= here || strings <= below_gap || strings >= top)
        return top - here + largest_gap; // not laid out as known: the gap on top
    return (top - strings) + largest_gap + (below_gap - here);
}

// The call that extends the stack takes a frame of its own below the area;
// under the sanitizers, also their runtime's marking of the area, whose
// first call binds it lazily.
#if defined(CALC_SANITIZED)
constexpr std::size_t growing_frame = 8 << 10;
#else
constexpr std::size_t growing_frame = 1 << 10;
#endif

// The limit that holds `wanted` bytes below `used` bytes of stack. The
// kernel grows the stack by whole pages while it stays within the limit.
std::size_t limit_needed(std::size_t used, std::size_t wanted, std::size_t page)
{
    return round_up_to_page(used + wanted + growing_frame, page);
}

// The most stack below `used` bytes of it that the limit allows, after
// raising the soft limit towards `wanted` as far as the hard one lets it.
std::size_t stack_room(std::size_t used, std::size_t wanted, std::size_t page)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    rlim_t need = limit_needed(used, wanted, page);
    if (limit.rlim_cur < need) {
        limit.rlim_cur = std::min(need, limit.rlim_max);
        if (setrlimit(RLIMIT_STACK, &limit) != 0) getrlimit(RLIMIT_STACK, &limit);
    }
    rlim_t whole_pages = limit.rlim_cur & ~rlim_t{page - 1};
    rlim_t spare = used + growing_frame;
    return whole_pages > spare ? std::min<std::size_t>(wanted, whole_pages - spare) : 0;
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

// The stack used above the caller's frame.
[[gnu::always_inline]] inline std::size_t stack_used_here(std::size_t page)
{
    char here;
    auto sp = reinterpret_cast<std::uintptr_t>(&here);
    return used_stack(sp, stack_top(sp, page), page);
}

} // namespace

std::size_t secure_stack(std::size_t wanted)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t bytes = stack_room(stack_used_here(page), wanted, page);
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        while (bytes >= page && !address_space_has_room(bytes)) bytes /= 2;
    if (bytes < page) return 0;
    grow_stack(bytes);
    return bytes;
}

Stack_shortfall stack_shortfall(std::size_t wanted)
{
    // The limit that secure_stack needed, the stack above counted as it
    // counts it: a hard limit under it is the cause.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t limit = limit_needed(stack_used_here(page), wanted, page);
    Stack_shortfall shortfall{(limit + (10 << 10) - 1) / (10 << 10) * 10, false, 0};
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_max != RLIM_INFINITY &&
        stack.rlim_max < limit) {
        shortfall.hard_limit = true;
        shortfall.hard_limit_kib = static_cast<std::size_t>(stack.rlim_max >> 10);
    }
    return shortfall;
}

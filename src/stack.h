// Stack secured at start, while the address space still has room for it.
#pragma once

#include <cstddef>
#include <sys/mman.h>

// Makes `wanted` bytes of stack below the caller's frame safe to use, or as
// much of it as the limits allow, and returns how much that is. The soft
// limit on the stack is raised towards what is wanted where the hard limit
// allows. The stack's mapping is then extended over the whole area at once,
// so that calls that nest that deep later need no more address space: under
// a limit on the address space the kernel refuses new stack once the heap
// has taken the rest, and the process would die of the fault. The pages
// themselves cost no memory until they are used.
std::size_t secure_stack(std::size_t wanted);

// Where secure_stack gave less than `wanted`: the hard limit on the stack
// that would hold it, in KiB rounded up to ten, and, where the hard limit
// now is what falls short, that limit in KiB; otherwise the address space
// is what fell short.
struct Stack_shortfall {
    std::size_t needed_kib;
    bool hard_limit;
    std::size_t hard_limit_kib;
};
Stack_shortfall stack_shortfall(std::size_t wanted);

// Whether the address space has room for `bytes` more: a trial mapping is
// charged against its limit as any growth would be. Inline, for the line
// editor module too, which links nothing of the program.
inline bool address_space_has_room(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

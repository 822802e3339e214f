// Stack secured at start, while the address space still has room for it.
#pragma once

#include <cstddef>

// Makes `wanted` bytes of stack below the caller's frame safe to use, or as
// much of it as the limits allow, and returns how much that is. The soft
// limit on the stack is raised towards what is wanted where the hard limit
// allows. The stack's mapping is then extended over the whole area at once,
// so that calls that nest that deep later need no more address space: under
// a limit on the address space the kernel refuses new stack once the heap
// has taken the rest, and the process would die of the fault. The pages
// themselves cost no memory until they are used.
std::size_t secure_stack(std::size_t wanted);

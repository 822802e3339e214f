// Stack secured at start, while the address space still has room for it.
#pragma once

#include <cstddef>

// Grows the stack by `bytes` below the caller's frame now, so that calls
// that nest that deep later need no more address space; under a limit on
// the address space the kernel refuses new stack pages once the heap has
// taken the rest, and the process would die of the fault. The pages are
// handed back at once: only their addresses stay reserved. Bounded by half
// the stack's own limit.
void reserve_stack(std::size_t bytes);

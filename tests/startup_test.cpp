// Start-up where memory is exhausted before main: no session begins.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "startup.h"

#if !defined(CALC_SANITIZED) // their allocator ends the process instead
namespace {

// No more address space, and the heap used up in small blocks: no block
// of the runtime's emergency buffer's size is left anywhere.
[[noreturn]] void start_with_memory_exhausted()
{
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_AS, &none) != 0) std::_Exit(2);
    void* volatile block = nullptr; // kept, as the probe keeps its own
    do block = std::malloc(1 << 10);
    while (block != nullptr);
    std::_Exit(secure_session().memory ? 1 : 0);
}

} // namespace

TEST(SecureSession, NoMemoryWhereItIsExhausted)
{
    EXPECT_EXIT(start_with_memory_exhausted(), testing::ExitedWithCode(0), "");
}
#endif

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "error_path.h"

TEST(RoomForExceptions, ThereAtStart) { EXPECT_TRUE(room_for_exceptions()); }

#if !defined(CALC_SANITIZED) // their allocator ends the process instead
namespace {

// No more address space, and the heap used up in small blocks: no block
// of the runtime's emergency buffer's size is left anywhere.
[[noreturn]] void probe_with_memory_exhausted()
{
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_AS, &none) != 0) std::_Exit(2);
    void* volatile block = nullptr; // kept, as the probe keeps its own
    do block = std::malloc(1 << 10);
    while (block != nullptr);
    std::_Exit(room_for_exceptions() ? 1 : 0);
}

} // namespace

TEST(RoomForExceptions, NoneWhereMemoryIsExhausted)
{
    EXPECT_EXIT(probe_with_memory_exhausted(), testing::ExitedWithCode(0), "");
}
#endif

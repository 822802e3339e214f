// The stack's page rounding, at the page sizes that systems use.
#include <cstdint>
#include <gtest/gtest.h>

#include "stack.h"

TEST(PageRounding, UpToTheNextPageOfTheSystemsSize)
{
    struct Case {
        std::uintptr_t address, page, rounded;
    };
    constexpr std::uintptr_t k4 = 4 << 10, k64 = 64 << 10;
    // An address already on a boundary, 0 included, must stay put, while one byte more moves it a
    // whole page on. For 0x7ffd1234, 4 KiB pages clear the low 12 bits and 64 KiB pages the low
    // 16, after rounding up.
    const Case cases[] = {
        {0, k4, 0},
        {1, k4, k4},
        {k4 - 1, k4, k4},
        {k4, k4, k4},
        {k4 + 1, k4, 2 * k4},
        {0x7ffd1234, k4, 0x7ffd2000},
        {0, k64, 0},
        {1, k64, k64},
        {k4, k64, k64},
        {k64, k64, k64},
        {k64 + 1, k64, 2 * k64},
        {0x7ffd1234, k64, 0x7ffe0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_up_to_page(c.address, c.page), c.rounded)
            << c.address << " in pages of " << c.page;
}

#include "error_path.h"

#include <cstdlib>

namespace {

// At least the runtime's emergency buffer (64 objects of 1 KiB, and their
// bookkeeping), which it allocates before main. Nothing between gives
// memory back: where the buffer could not be had, this cannot either.
constexpr std::size_t emergency_buffer_size = 80 << 10;

struct Rehearsal {};

[[gnu::noinline]] void throw_rehearsal() { throw Rehearsal{}; }

} // namespace

bool room_for_exceptions()
{
    // Volatile: an allocation whose address nothing keeps may be left out,
    // and its test against null taken as true; clang does both.
    void* volatile probe = std::malloc(emergency_buffer_size);
    std::free(probe);
    return probe != nullptr;
}

void rehearse_throw()
{
    try {
        throw_rehearsal();
    } catch (const Rehearsal&) {
    }
}

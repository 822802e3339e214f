#include "startup.h"

#include <cstddef>
#include <cstdlib>

#include "grammar.h"
#include "line_editor.h"
#include "stack.h"

namespace {

// At least the runtime's emergency buffer (64 objects of 1 KiB, and their
// bookkeeping), which it allocates before main. Nothing between gives
// memory back: where the buffer could not be had, this cannot either.
constexpr std::size_t emergency_buffer_size = 80 << 10;

bool room_for_exceptions()
{
    // Volatile: an allocation whose address nothing keeps may be left out,
    // and its test against null taken as true; clang does both.
    void* volatile probe = std::malloc(emergency_buffer_size);
    std::free(probe);
    return probe != nullptr;
}

struct Rehearsal {};

[[gnu::noinline]] void throw_rehearsal() { throw Rehearsal{}; }

// Throws and catches once, so that the unwinder is bound and has read its
// tables before a throw meets a small stack deep in a statement.
void rehearse_throw()
{
    try {
        throw_rehearsal();
    } catch (const Rehearsal&) {
    }
}

} // namespace

Secured secure_session()
{
    Secured secured;
    // First, before the stack or anything else takes the address space.
    secured.memory = room_for_exceptions();
    if (!secured.memory) return secured;
    // The editor's share holds the preview that its drawing evaluates below it.
    const std::size_t editor_share =
        line_editor_stack == 0 ? 0 : line_editor_stack + preview_nesting_stack;
    const std::size_t wanted = deepest_nesting_stack + editor_share;
    std::size_t stack = secure_stack(wanted);
    // Where the stack is short, a first throw deep in a statement would
    // find no room to bind the unwinder; elsewhere this costs start-up only.
    if (stack < wanted) rehearse_throw();
    // The editor reads its lines below the deepest nesting: its share comes
    // out of the stack only where it fits whole.
    secured.editor_room = stack >= wanted;
    if (!secured.editor_room) say_no_stack_for_line_editor(wanted);
    fit_nesting(secured.editor_room ? stack - editor_share : stack);
    return secured;
}

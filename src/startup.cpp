#include "startup.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "editing/editing.h"
#include "grammar.h"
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

// Copies `part` to `end` and returns the end past it.
char* append(char* end, std::string_view part) { return std::copy(part.begin(), part.end(), end); }

// In one write, put together without the C library's formatting, whose
// frames take kilobytes of a stack this small.
void say_no_stack_for_statements()
{
    Stack_shortfall shortfall = stack_shortfall(statement_stack);
    char line[160];
    char* end = line;
    auto kib = [&end](std::size_t figure) {
        end = std::to_chars(end, end + 20, figure).ptr;
        end = append(end, " KiB");
    };
    if (shortfall.hard_limit) {
        end = append(end, "the stack's hard limit (ulimit -Hs) is ");
        kib(shortfall.hard_limit_kib);
        end = append(end, "; a statement needs about ");
    } else {
        end = append(end, "the address space (ulimit -v) has no room for the stack a statement "
                          "needs, about ");
    }
    kib(shortfall.needed_kib);
    *end++ = '\n';
    if (::write(2, line, static_cast<std::size_t>(end - line)) < 0) return; // nothing else to tell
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
    // The editor reads its lines below the deepest nesting: it starts only
    // where its share fits beside it whole, and the nesting then has all
    // its levels. Elsewhere the nesting has the whole stack.
    secured.editor_room = stack >= wanted;
    secured.statements = fit_nesting(stack);
    if (!secured.statements)
        say_no_stack_for_statements();
    else if (!secured.editor_room)
        say_no_stack_for_line_editor(wanted);
    return secured;
}

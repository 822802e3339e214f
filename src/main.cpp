// Secures what the session needs before it begins (the error path, the
// stack, the console and its editor), then runs it.
#include <exception>

#include "console.h"
#include "driver.h"
#include "error_path.h"
#include "grammar.h"
#include "stack.h"

int main()
{
    // First, before the stack or anything else takes the address space.
    if (!room_for_exceptions()) return report_exception("std::bad_alloc");
    std::size_t wanted = deepest_nesting_stack + line_editor_stack;
    std::size_t stack = secure_stack(wanted);
    // Where the stack is short, a first throw deep in a statement would
    // find no room to bind the unwinder; elsewhere this costs start-up only.
    if (stack < wanted) rehearse_throw();
    bool editing = false;
    try {
        // Its buffers are large: static storage rather than the stack.
        // The editor takes no stack from the nesting: it has what is left
        // beyond the deepest.
        std::size_t beyond = stack > deepest_nesting_stack ? stack - deepest_nesting_stack : 0;
        static Console console{completion_words, beyond};
        editing = console.edits();
    } catch (const std::exception& e) {
        return report_exception(e.what());
    }
    fit_nesting(editing ? stack - line_editor_stack : stack);
    return run_calculator();
}

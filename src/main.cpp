// The steps of the program: secure what the session needs, bind the
// standard streams (with the editor at a terminal), run the session.
#include <exception>

#include "console.h"
#include "driver.h"
#include "startup.h"

int main()
{
    Secured secured = secure_session();
    if (!secured.memory) return report_exception("std::bad_alloc");
    try {
        // Its buffers are large: static storage rather than the stack.
        static Console console{completion_words, secured.editor_room};
    } catch (const std::exception& e) {
        return report_exception(e.what());
    }
    return run_calculator();
}

#include "console.h"
#include "driver.h"
#include "grammar.h"
#include "stack.h"

int main()
{
    fit_nesting(secure_stack(deepest_nesting_stack));
    // Its buffers are large: static storage rather than the stack.
    static Console console{completion_words};
    return run_calculator();
}

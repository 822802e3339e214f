#include "console.h"
#include "driver.h"
#include "grammar.h"
#include "stack.h"

int main()
{
    reserve_stack(deepest_nesting_stack);
    Console console;
    return run_calculator();
}

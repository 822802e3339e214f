#include "console.h"
#include "driver.h"

int main()
{
    Console_input input;
    Console_output output;
    return run_calculator();
}

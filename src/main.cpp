#include "driver.h"
#include "token.h"

int main()
{
    Console_input input;
    Console_output output;
    return run_calculator();
}

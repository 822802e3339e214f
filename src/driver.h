// The read-evaluate-print loop and what ends it.
#pragma once

void calculate();
void clean_up_mess();

// The whole session as the program runs it: the loop, the handling of what
// escapes it, and the exit status.
int run_calculator();

// The read-evaluate-print loop and what ends it.
#pragma once

#include <string>
#include <vector>

// The keywords and the declared names, for Tab at the terminal.
std::vector<std::string> completion_words();

// The whole session as the program runs it: the loop, the handling of what
// escapes it, and the exit status.
int run_calculator();

// A standard exception that ends a session, or keeps one from beginning,
// said on standard error; returns the exit status for it.
int report_exception(const char* what);

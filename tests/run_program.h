// Runs the built calculator as a child process, as a user's shell would.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

struct Outcome {
    std::string out;
    std::string err;
    int status;           // exit status, or 128 + signal number when killed
    off_t input_read = 0; // how far standard input was read: the offset it shares
};

struct Run_options {
    bool merge_streams = false;         // standard error into the same file as standard output
    rlim_t address_space = 0;           // limit in bytes; 0 for none
    std::string stdout_path;            // write standard output here instead of capturing it
    std::vector<std::string> arguments; // after the program's name
    std::string locale;                 // LC_ALL for the program, where not empty
};

Outcome run_calculator(const std::string& input, const Run_options& options = {});

// Runs the built calculator as a child process, as a user's shell would.
#pragma once

#include <string>
#include <sys/resource.h>

struct Outcome {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + signal number when killed
};

struct Run_options {
    bool merge_streams = false; // standard error into the same file as standard output
    rlim_t address_space = 0;   // limit in bytes; 0 for none
    std::string stdout_path;    // write standard output here instead of capturing it
};

Outcome run_calculator(const std::string& input, const Run_options& options = {});

// Runs the whole read-evaluate-print loop on each input, in process, and
// checks what it wrote, not only that it did not crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session.h"
#include "transcript.h"
#include "variables.h"

namespace {

[[noreturn]] void finding(const std::string& what)
{
    std::fprintf(stderr, "calculator_fuzz: %s\n", what.c_str());
    std::abort();
}

bool names_unique()
{
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t k = i + 1; k < names.size(); ++k)
            if (names[i].name == names[k].name) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No input byte makes more than a few dozen bytes of output.
    Captured_session session{std::string(reinterpret_cast<const char*>(data), size),
                             64 * size + 4096};
    int status = session.run();
    if (status != 0) finding("exit status " + std::to_string(status));
    std::string problem = check_transcript(session.out(), session.err());
    if (!problem.empty()) finding(problem);
    if (!names_unique()) finding("a name is in the table twice");
    reset_calculator();
    return 0;
}

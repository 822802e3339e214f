// A line editor module of another version, which the loader must not start:
// if it did, it would say so and read nothing.
#include <cstdio>

#include "line_editor_module.h"

namespace {

bool start(Completion_words, Meaning_of_line)
{
    std::fputs("a module of another version started\n", stderr);
    return true;
}

void stop() {}

Line_read read(const std::string&, std::string&) { return Line_read::failed; }

} // namespace

const Line_editor_entry calculator_line_editor{line_editor_version + 1, start, stop, read};

// A line editor module of another version, as its note says, which the
// loader must not load: if it started it, it would say so and read nothing.
#include <cstdio>

#include "editing/module_interface.h"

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

[[gnu::section(".note.calculator"), gnu::used]] alignas(4) const Line_editor_note note{
    .version = line_editor_version + 1};

// The stand-in for a build without the editing library: editing never
// starts, and standard input is read as it comes.
#include "editing/editing.h"

const std::size_t line_editor_stack = 0;

bool start_line_editor(Completion_words, Meaning_of_line) { return false; }

void say_no_stack_for_line_editor(std::size_t) {}

void stop_line_editor() {}

Line_read read_edited_line(const std::string&, std::string&) { return Line_read::failed; }

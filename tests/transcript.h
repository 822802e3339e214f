// What any session's output must look like, whatever its input.
#pragma once

#include <string>

// Checks that standard output is prompts and result lines only, that every
// message on standard error is a known one written twice in a row, and that
// each pass of the loop wrote one prompt and ended in a result, a message or
// the end. Returns "" when all holds, else what does not.
std::string check_transcript(const std::string& out, const std::string& err);

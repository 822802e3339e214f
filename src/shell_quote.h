// Text from outside, an argument, shown in a message as a shell would read
// it back: a terminal is never handed its control bytes.
#pragma once

#include <string>
#include <string_view>

// `text` in single quotes, with each byte that does not make a printable
// character of the locale's (LC_CTYPE) written as $'\ooo', or $'\t' and
// the like for the usual control characters, and ' as '\''; in double
// quotes instead where that is all it needs: it's as "it's".
std::string shell_quoted(std::string_view text);

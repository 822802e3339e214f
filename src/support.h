// The one way errors are raised: report on standard error, then throw.
#pragma once

#include <string>
#include <string_view>

[[noreturn]] void error(std::string_view errormessage);
[[noreturn]] void error(std::string s1, std::string s2);

// A message and a line end on standard error, as `std::cerr << text <<
// std::endl` writes them; with `send` false they wait in the stream's buffer
// for the next line, so that the two copies of a message go out in one write.
void write_message(std::string_view text, bool send);

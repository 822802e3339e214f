// The one way errors are raised: report on standard error, then throw.
#pragma once

#include <string>

[[noreturn]] void error(const std::string& errormessage);
[[noreturn]] void error(std::string s1, std::string s2);

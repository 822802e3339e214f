#include "support.h"

#include <iostream>
#include <stdexcept>

void error(const std::string& errormessage)
{
    // Written before the exception exists, whoever handles it later.
    std::cerr << errormessage << std::endl;
    throw std::runtime_error{errormessage};
}

void error(std::string s1, std::string s2) { error(s1 + s2); }

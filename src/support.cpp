#include "support.h"

#include <iostream>
#include <stdexcept>

void error(const std::string& errormessage)
{
    // Written before the exception exists, whoever handles it later.
    std::cerr << errormessage << std::endl;
    throw std::runtime_error{errormessage};
}

// A name in a message may be huge: the message is allocated once at its
// size, and the parts are let go before it is copied into the exception.
void error(std::string s1, std::string s2)
{
    std::string message;
    message.reserve(s1.size() + s2.size());
    message.append(s1).append(s2);
    std::string{}.swap(s1);
    std::string{}.swap(s2);
    error(message);
}

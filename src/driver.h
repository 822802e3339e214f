// The read-evaluate-print loop and what ends it.
#pragma once

#include <streambuf>

void calculate();
void clean_up_mess();

// The whole session as the program runs it: the loop, the handling of what
// escapes it, and the exit status.
int run_calculator();

// While it exists, standard output goes to file descriptor 1 through a
// buffer of its own, written out whenever std::cout is flushed: at each
// result line, before each message on standard error, and before the
// program waits for input.
class Console_output : public std::streambuf {
public:
    Console_output();
    ~Console_output() override;
    Console_output(const Console_output&) = delete;
    Console_output& operator=(const Console_output&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    static constexpr std::size_t capacity = 1 << 16;
    char buffer[capacity];
    std::streambuf* previous;
};

// The standard streams bound straight to the process's descriptors, through
// buffers of the program's own.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

// While it exists, standard input is read from file descriptor 0 through a
// large buffer of its own, and standard output is flushed only when that
// buffer is empty and the next read may wait: everything written so far,
// the prompt included, is out before the program waits for input.
class Console_input : public std::streambuf {
public:
    Console_input();
    ~Console_input() override;
    Console_input(const Console_input&) = delete;
    Console_input& operator=(const Console_input&) = delete;

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t capacity = 1 << 16;
    char buffer[capacity];
    bool ended = false; // input once ended stays ended, as a stream's end-of-file does
    std::streambuf* previous;
};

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

// Writes text into the buffer of std::cout and, with `send`, hands the
// buffer on to the device. The stream's own write and flush cost more than
// the few characters of a pass; the effect is theirs: nothing is written
// once the stream has failed, and a failure marks it bad.
void write_out(std::string_view text, bool send);

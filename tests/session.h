// Runs a whole calculator session in this process, with the standard
// streams redirected to memory, for tests that need to look inside.
#pragma once

#include <memory>
#include <string>

// Empties the table and the token stream, as at program start.
void reset_calculator();

class Captured_session {
public:
    // Prepares the input and output buffers of `capacity` bytes each, and
    // resets the calculator; run() allocates nothing but what the calculator
    // does. Output beyond the capacity fails as on a full device.
    explicit Captured_session(const std::string& input, std::size_t capacity = 1 << 20);
    ~Captured_session();

    int run(); // the exit status the program would have
    std::string out() const;
    std::string err() const;

private:
    class Buffers;
    std::unique_ptr<Buffers> buffers_;
};

// Runs a whole calculator session in this process, with the standard
// streams redirected to memory, for tests that need to look inside.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

// Empties the table and the token stream, as at program start.
void reset_calculator();

// The standard streams on other buffers for this object's lifetime, their
// states cleared when it ends.
class Bound_streams {
public:
    Bound_streams(std::streambuf* in, std::streambuf* out, std::streambuf* err);
    ~Bound_streams();
    Bound_streams(const Bound_streams&) = delete;
    Bound_streams& operator=(const Bound_streams&) = delete;

private:
    std::streambuf* saved_in;
    std::streambuf* saved_out;
    std::streambuf* saved_err;
};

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

/*
 * Runs a session in this process by swapping the buffers of the standard streams for ones in
 * memory. A Captured_session resets the calculator when constructed, binds its buffers only while
 * run() lasts, and keeps them so that out() and err() can be read afterwards. The table and token
 * stream are global, so what a run leaves there can still be inspected after the session object is
 * gone.
 */
#include "session.h"

#include <iostream>
#include <memory>
#include <streambuf>

#include "driver.h"
#include "grammar.h"
#include "variables.h"

namespace {

// An output buffer of fixed capacity that never allocates while written;
// overflowing it fails the write as a full device would.
class Fixed_buf : public std::streambuf {
public:
    explicit Fixed_buf(std::size_t capacity) : store_{new char[capacity]}
    {
        // With no overflow() override, a write past this end gets the base class's failure.
        setp(store_.get(), store_.get() + capacity);
    }
    std::string str() const { return std::string(pbase(), pptr()); }

private:
    std::unique_ptr<char[]> store_;
};

class Input_buf : public std::streambuf {
public:
    explicit Input_buf(const std::string& text) : text_(text)
    {
        // Points into the member copy, which must live as long as the reading does.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

private:
    std::string text_;
};

} // namespace

class Captured_session::Buffers {
public:
    Buffers(const std::string& input, std::size_t capacity)
        : in{input}, out{capacity}, err{capacity}
    {
    }
    Input_buf in;
    Fixed_buf out;
    Fixed_buf err;
};

void reset_calculator()
{
    clear_names();
    ts = Token_stream{};
}

Captured_session::Captured_session(const std::string& input, std::size_t capacity)
    : buffers_{std::make_unique<Buffers>(input, capacity)}
{
    reset_calculator();
}

// Defaulted here, where Buffers is complete, because unique_ptr needs the whole type to delete it.
Captured_session::~Captured_session() = default;

Bound_streams::Bound_streams(std::streambuf* in, std::streambuf* out, std::streambuf* err)
    : saved_in{std::cin.rdbuf(in)}, saved_out{std::cout.rdbuf(out)}, saved_err{std::cerr.rdbuf(err)}
{
}

Bound_streams::~Bound_streams()
{
    std::cin.rdbuf(saved_in);
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
}

int Captured_session::run()
{
    Bound_streams bound{&buffers_->in, &buffers_->out, &buffers_->err};
    return run_calculator();
}

std::string Captured_session::out() const { return buffers_->out.str(); }
std::string Captured_session::err() const { return buffers_->err.str(); }

// The standard streams bound straight to the process's descriptors through
// buffers of the program's own: input is read in large blocks, and output
// goes out at each result line, before each message and before any wait
// for input.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

#include "editing/editing.h"

// Thrown from a read of standard input when Ctrl-C at the terminal has
// dropped the statement being typed.
struct Line_dropped {};

// What the loop reads next: the first token of a statement, or the rest of
// one that has begun (or of a faulty one being thrown away). The console
// shows what that calls for: where lines are not edited, the prompt goes
// into the output as each statement begins, read ahead or not; where they
// are, the editor shows a prompt for the statement or for its rest, and
// only when a line is waited for.
enum class Awaited { statement, rest };
extern const std::string prompt; // of a statement
void awaiting(Awaited what);

// Descriptor 0, read a block at a time. Standard output is flushed before
// each read, which is when the program may wait: everything written so
// far is out first, the prompt too where lines are not edited.
class Input_buffer : public std::streambuf {
public:
    Input_buffer() = default;
    Input_buffer(const Input_buffer&) = delete;
    Input_buffer& operator=(const Input_buffer&) = delete;

    bool ended() const { return state == State::ended; }
    bool failed() const { return state == State::failed; }
    // From now on lines come from the line editor, with the prompt for
    // what is awaited.
    void edit_lines() { edited = true; }
    void await(Awaited what);
    // Where no editor reads the terminal, Ctrl-C drops the statement too.
    void catch_interrupts();
    // Puts the offset of a regular file back to just past the last character
    // consumed, for whoever reads the file next.
    void give_back();

protected:
    int_type underflow() override;

private:
    int_type next_edited_line();
    int_type next_block();
    enum class State { open, ended, failed }; // once over, input stays over, as a stream's does
    static constexpr std::size_t capacity = 1 << 16;
    char buffer[capacity];
    State state = State::open;
    bool edited = false;
    Awaited awaited = Awaited::statement;
    std::string line;      // the edited line being read
    std::size_t begun = 0; // where in it the statement in progress began, for its preview
};

// An output descriptor, written when the stream is flushed. With
// `whole_lines`, a flush sends the complete lines only, so that each line
// goes out in one write.
class Output_buffer : public std::streambuf {
public:
    Output_buffer(int fd, bool whole_lines);
    ~Output_buffer() override; // sends what is left, whole lines or not
    Output_buffer(const Output_buffer&) = delete;
    Output_buffer& operator=(const Output_buffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool send(const char* end);
    static constexpr std::size_t capacity = 1 << 16;
    char buffer[capacity];
    int fd;
    bool whole_lines;
    bool broken = false; // after a failed write nothing more is written
};

// For its lifetime std::cin, std::cout and std::cerr read and write
// descriptors 0, 1 and 2 through the buffers above; at a terminal, lines are
// edited first where start-up left `editor_room` on the stack for the
// editor, Tab completes the words that `words` gives and the line is drawn
// with what `meaning` finds in it. At its end, input read ahead but not
// consumed is given back where that can be done. When
// the editor fails to start by an exception, the streams are left as they
// were.
class Console {
public:
    Console(Completion_words words, Meaning_of_line meaning, bool editor_room);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

private:
    Input_buffer input;
    Output_buffer output{1, false};
    Output_buffer errors{2, true};
    std::streambuf* saved_in = nullptr;
    std::streambuf* saved_out = nullptr;
    std::streambuf* saved_err = nullptr;
};

// Whether a read of standard input failed otherwise than by coming to its end.
bool input_failed();

// Writes text into the buffer of std::cout and, with `send`, hands the
// buffer on to the device. The stream's own write and flush cost more than
// the few characters of a pass; the effect is theirs: nothing is written
// once the stream has failed, and a failure marks it bad.
void write_out(std::string_view text, bool send);

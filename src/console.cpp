#include "console.h"

#include "ready.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "preview.h"

const std::string prompt = "> ";

namespace {

// Whether a read or write of fd that has just failed is to be tried again:
// after a signal, or once a descriptor that was left non-blocking by
// whoever started the program is ready. Not being ready is never taken for
// an end or a failure.
bool try_again(int fd, short events)
{
    if (errno == EINTR) return true;
    return ready_after_waiting(fd, events);
}

// Where lines are edited, the prompt of a line read inside a statement or
// while a faulty one is thrown away: as wide as the statement's.
const std::string continuation_prompt = ". ";

// The input whose lines are edited, which shows the prompts itself.
Input_buffer* edited_input = nullptr;

// Ctrl-C at a terminal that no editor reads: set by the handler, which
// interrupts the wait for input; the kernel has already thrown the typed
// line away.
volatile std::sig_atomic_t interrupted = 0;
bool interrupts_caught = false;
struct sigaction saved_interrupt;

// The editing library faulted in a line, of something other than exhausted
// memory: the session ends as any failure other than the calculator's own.
struct Editor_fault : std::exception {
    const char* what() const noexcept override { return library_fault; }
};

void on_interrupt(int) { interrupted = 1; }

// A terminal that reads whole lines keeps at most 4095 bytes of one and
// its line end, and throws the rest away: a read of all that is taken for
// a line cut short, which is not what the person typed. Ctrl-D hands on
// what the terminal kept without a line end: 4095 bytes that end in none
// are cut as well. A pipe or a file may give any read whatever size.
constexpr ssize_t terminal_line = 4096;

bool line_end(char c, const termios& modes)
{
    auto ends = [c](cc_t end) { return end != _POSIX_VDISABLE && c == static_cast<char>(end); };
    return c == '\n' || ends(modes.c_cc[VEOL]) || ends(modes.c_cc[VEOL2]);
}

bool cut_by_terminal(const char* bytes, ssize_t n)
{
    if (n != terminal_line && n != terminal_line - 1) return false;
    termios modes;
    if (::tcgetattr(0, &modes) != 0 || (modes.c_lflag & ICANON) == 0) return false;
    return n == terminal_line || !line_end(bytes[n - 1], modes);
}

} // namespace

void awaiting(Awaited what)
{
    if (edited_input != nullptr)
        edited_input->await(what);
    else if (what == Awaited::statement)
        write_out(prompt, false);
}

void Input_buffer::await(Awaited what)
{
    awaited = what;
    if (what != Awaited::statement) return;
    begun = static_cast<std::size_t>(gptr() - eback());
    statement_begins();
}

Input_buffer::int_type Input_buffer::underflow()
{
    if (state != State::open) return traits_type::eof();
    // Once output has failed, nothing more is read: a script's input is
    // left for whoever reads it next.
    if (!std::cout.flush()) return traits_type::eof();
    return edited ? next_edited_line() : next_block();
}

Input_buffer::int_type Input_buffer::next_block()
{
    while (true) {
        if (interrupted) {
            // What was read ahead of the statement goes with it; the
            // terminal's "^C" is left on a line of its own.
            interrupted = 0;
            setg(buffer, buffer, buffer);
            if (::isatty(1)) write_out("\n", false);
            throw Line_dropped{};
        }
        ssize_t n = ::read(0, buffer, capacity);
        if (n > 0 && cut_by_terminal(buffer, n)) {
            // Dropped as Ctrl-C drops it, the statement it is part of too;
            // after Ctrl-D, the message on a line of its own.
            setg(buffer, buffer, buffer);
            if (buffer[n - 1] != '\n' && ::isatty(1)) write_out("\n", false);
            std::cerr << "line too long for the terminal" << std::endl;
            throw Line_dropped{};
        }
        if (n > 0) {
            setg(buffer, buffer, buffer + n);
            return traits_type::to_int_type(buffer[0]);
        }
        if (n < 0 && errno == EINTR && interrupted) continue;
        if (n < 0 && try_again(0, POLLIN)) continue;
        state = n == 0 ? State::ended : State::failed;
        return traits_type::eof();
    }
}

// Only a signal that takes its default course is caught: one that the
// program was started with ignored stays ignored, and a pipe's or a file's
// reader still ends on it.
void Input_buffer::catch_interrupts()
{
    if (!::isatty(0) || sigaction(SIGINT, nullptr, &saved_interrupt) != 0 ||
        saved_interrupt.sa_handler != SIG_DFL)
        return;
    struct sigaction action {};
    action.sa_handler = on_interrupt; // no SA_RESTART: the read is interrupted
    sigemptyset(&action.sa_mask);
    interrupts_caught = sigaction(SIGINT, &action, nullptr) == 0;
}

// Every line of output is finished here, so the editor's prompt starts a
// row. Enter and Ctrl-C leave the cursor below the line; an end of input
// leaves it on the line's row, which is finished before anything follows.
Input_buffer::int_type Input_buffer::next_edited_line()
{
    statement_goes_on(std::string_view{line}.substr(begun));
    begun = 0;
    switch (read_edited_line(awaited == Awaited::statement ? prompt : continuation_prompt, line)) {
    case Line_read::line: break;
    case Line_read::end:
        state = State::ended;
        write_out("\n", false);
        return traits_type::eof();
    case Line_read::failed: state = State::failed; return traits_type::eof();
    case Line_read::dropped: throw Line_dropped{};
    case Line_read::out_of_memory:
        state = State::ended;
        write_out("\n", false);
        throw std::bad_alloc{};
    case Line_read::faulted:
        state = State::ended;
        write_out("\n", false);
        throw Editor_fault{};
    }
    setg(line.data(), line.data(), line.data() + line.size());
    return traits_type::to_int_type(line[0]);
}

void Input_buffer::give_back()
{
    std::ptrdiff_t unread = egptr() - gptr();
    struct stat file;
    if (unread == 0 || ::fstat(0, &file) != 0 || !S_ISREG(file.st_mode)) return;
    if (::lseek(0, -unread, SEEK_CUR) >= 0) setg(buffer, buffer, buffer);
}

Output_buffer::Output_buffer(int to, bool by_lines) : fd{to}, whole_lines{by_lines}
{
    setp(buffer, buffer + capacity);
}

Output_buffer::~Output_buffer() { send(pptr()); }

// A full buffer goes out whole, lines or not.
Output_buffer::int_type Output_buffer::overflow(int_type c)
{
    if (!send(pptr())) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int Output_buffer::sync()
{
    const char* end = pptr();
    if (whole_lines) {
        while (end != pbase() && end[-1] != '\n') --end;
    }
    return send(end) ? 0 : -1;
}

// Writes the buffer up to `end` and keeps the rest.
bool Output_buffer::send(const char* end)
{
    const char* p = pbase();
    while (!broken && p < end) {
        ssize_t n = ::write(fd, p, static_cast<std::size_t>(end - p));
        if (n > 0)
            p += n;
        else if (n == 0 || !try_again(fd, POLLOUT))
            broken = true;
    }
    if (broken) {
        setp(buffer, buffer + capacity);
        return false;
    }
    auto rest = static_cast<int>(pptr() - end);
    std::copy(end, static_cast<const char*>(pptr()), buffer);
    setp(buffer, buffer + capacity);
    pbump(rest);
    return true;
}

// The editor starts before the streams are bound: nothing after it can fail.
Console::Console(Completion_words words, Meaning_of_line meaning, bool editor_room)
{
    if (editor_room && start_line_editor(words, meaning)) {
        input.edit_lines();
        edited_input = &input;
    } else
        input.catch_interrupts();
    saved_in = std::cin.rdbuf(&input);
    saved_out = std::cout.rdbuf(&output);
    saved_err = std::cerr.rdbuf(&errors);
}

Console::~Console()
{
    // After an end of input at a terminal that reads whole lines, the
    // shell's prompt starts on a line of its own rather than after ours.
    if (edited_input == nullptr && input.ended() && std::cout && ::isatty(1))
        write_out("\n", false);
    std::cout.flush();
    std::cerr.flush();
    stop_line_editor();
    edited_input = nullptr;
    if (interrupts_caught) sigaction(SIGINT, &saved_interrupt, nullptr);
    input.give_back();
    std::cin.rdbuf(saved_in);
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
}

bool input_failed()
{
    auto* in = dynamic_cast<const Input_buffer*>(std::cin.rdbuf());
    return in != nullptr && in->failed();
}

void write_out(std::string_view text, bool send)
{
    if (!std::cout) return;
    std::streambuf& out = *std::cout.rdbuf();
    auto size = static_cast<std::streamsize>(text.size());
    if (out.sputn(text.data(), size) != size || (send && out.pubsync() != 0))
        std::cout.setstate(std::ios::badbit);
}

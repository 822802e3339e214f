// Through pipes, as another program drives it: every answer and the next
// prompt arrive while the calculator waits for more input.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

class Piped_calculator {
public:
    Piped_calculator()
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error{"pipe failed"};
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2); // one pipe for both, so the order shows
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execl(CALCULATOR, CALCULATOR, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Piped_calculator()
    {
        if (to_ >= 0) close(to_);
        close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Piped_calculator(const Piped_calculator&) = delete;
    Piped_calculator& operator=(const Piped_calculator&) = delete;

    void send(const std::string& text)
    {
        ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // What arrives within a bounded wait, once it is `want` long or the wait ends.
    std::string receive(std::size_t want)
    {
        std::string got;
        pollfd p{from_, POLLIN, 0};
        while (got.size() < want && poll(&p, 1, 10000) == 1) {
            char buf[256];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    int finish()
    {
        close(to_);
        to_ = -1;
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

TEST(Pipe, EachAnswerArrivesBeforeTheNextInput)
{
    Piped_calculator calc;
    std::string expected = "> ";
    EXPECT_EQ(calc.receive(expected.size()), expected); // the prompt, before any input

    for (auto [input, answer] : std::initializer_list<std::pair<const char*, const char*>>{
             {"let x = 6;", "= 6\n> "},
             {"x * 7;\n", "= 42\n> "},
             {"1/0;", "divide by zero\ndivide by zero\n> "},
             {"2 +\n", ""}, // no result before the token after the statement
             {"3;", "= 5\n> "},
         }) {
        calc.send(input);
        std::string got = calc.receive(std::string{answer}.size());
        EXPECT_EQ(got, answer) << "after " << input;
    }
    calc.send("Q");
    EXPECT_EQ(calc.finish(), 0);
}

} // namespace

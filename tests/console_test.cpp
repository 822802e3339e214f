// The console's buffers on descriptors that keep the boundaries of writes:
// each record read from a sequenced-packet socket is exactly one write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "driver.h"
#include "session.h"

namespace {

class Records : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0); }
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    std::vector<std::string> writes()
    {
        std::vector<std::string> got;
        char record[256];
        ssize_t n;
        while ((n = recv(fds[1], record, sizeof record, MSG_DONTWAIT)) > 0)
            got.emplace_back(record, static_cast<std::size_t>(n));
        return got;
    }
    int fds[2] = {-1, -1};
};

// A message and the copy that the loop writes after it go out in one
// write; so does the line of the handler in main.
TEST_F(Records, EachMessageInOneWrite)
{
    Output_buffer errors{fds[0], true};
    std::istringstream in{"x; Q"};
    std::ostringstream out;
    {
        Bound_streams bound{in.rdbuf(), out.rdbuf(), &errors};
        EXPECT_EQ(run_calculator(), 0);
        report_exception("std::bad_alloc");
    }
    EXPECT_EQ(out.str(), "> > ");
    EXPECT_EQ(writes(), (std::vector<std::string>{"get: undefined name x\nget: undefined name x\n",
                                                  "exception: std::bad_alloc\n"}));
}

// Takes what is written, and fails from its second flush on: the first is
// the one before the read.
class Fails_later : public std::stringbuf {
protected:
    int sync() override { return ++flushes > 1 ? -1 : 0; }

private:
    int flushes = 0;
};

// Where both the input and the output failed, the read error is said first,
// as the input failed first; each line in a write of its own.
TEST_F(Records, ReadErrorBeforeWriteError)
{
    int saved_input = dup(0);
    int folder = open(".", O_RDONLY | O_DIRECTORY); // a read of it fails
    ASSERT_GE(folder, 0);
    ASSERT_EQ(dup2(folder, 0), 0);
    close(folder);
    int status;
    {
        Input_buffer input;
        Fails_later out;
        Output_buffer errors{fds[0], true};
        Bound_streams bound{&input, &out, &errors};
        status = run_calculator();
    }
    dup2(saved_input, 0);
    close(saved_input);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(writes(), (std::vector<std::string>{"read error\n", "write error\n"}));
}

TEST_F(Records, OutputGoesOutWholeAtEachFlush)
{
    Output_buffer out{fds[0], false};
    std::ostream stream{&out};
    stream << "> ";
    EXPECT_EQ(writes(), std::vector<std::string>{});
    stream << "= 5\n"
           << "> " << std::flush;
    EXPECT_EQ(writes(), std::vector<std::string>{"> = 5\n> "});
}

} // namespace

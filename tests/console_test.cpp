// The console's buffers on descriptors that keep the boundaries of writes:
// each record read from a sequenced-packet socket is exactly one write.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "support.h"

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

TEST_F(Records, EachMessageLineInOneWrite)
{
    Output_buffer errors{fds[0], true};
    std::streambuf* saved = std::cerr.rdbuf(&errors);
    try {
        error("get: undefined name ", "x");
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << std::endl; // as the loop writes it again
    }
    std::cerr << "exception: "
              << "std::bad_alloc" << std::endl;
    std::cerr.rdbuf(saved);
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"get: undefined name x\n", "get: undefined name x\n",
                                        "exception: std::bad_alloc\n"}));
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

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
#include "driver.h"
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

// A message and the copy that the loop writes after it go out in one
// write; so does the line of the handler in main.
TEST_F(Records, EachMessageInOneWrite)
{
    Output_buffer errors{fds[0], true};
    std::streambuf* saved = std::cerr.rdbuf(&errors);
    try {
        error("get: undefined name ", "x");
    } catch (const std::runtime_error& e) {
        write_message(e.what(), true); // as the loop writes the copy
    }
    report_exception("std::bad_alloc");
    std::cerr.rdbuf(saved);
    EXPECT_EQ(writes(), (std::vector<std::string>{"get: undefined name x\nget: undefined name x\n",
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

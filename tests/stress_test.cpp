// Hostile and huge inputs through the built program.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "run_program.h"
#include "transcript.h"

namespace {

std::string random_bytes(std::size_t n, unsigned seed, bool allow_quit)
{
    std::mt19937 random{seed};
    std::string s(n, '\0');
    for (char& c : s) {
        do c = static_cast<char>(random() & 0xff);
        while (!allow_quit && c == 'Q');
    }
    return s;
}

TEST(Stress, RandomBytesEndTheSessionCleanly)
{
    Outcome got = run_calculator(random_bytes(10 << 20, 1, true));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(check_transcript(got.out, got.err), "");
}

// Without a 'Q' the whole input is read, through every kind of error.
TEST(Stress, RandomBytesWithoutQuitAreReadToTheEnd)
{
    Outcome got = run_calculator(random_bytes(10 << 20, 2, false));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(check_transcript(got.out, got.err), "");
    EXPECT_GT(got.err.size(), 100000u);
}

// A name cut short anywhere would make the longer one the same name, and
// the message would not give it whole.
TEST(Stress, HugeName)
{
    const std::string name(64 << 20, 'n');
    const std::string longer = name + "x";
    Outcome got = run_calculator("let " + name + " = 7; " + name + " * 2; " + longer + ";");
    EXPECT_EQ(got.out, "> = 7\n> = 14\n> > ");
    const std::string message = "get: undefined name " + longer + "\n";
    EXPECT_TRUE(got.err == message + message) << got.err.size() << " bytes on standard error";
    EXPECT_EQ(got.status, 0);
}

TEST(Stress, UnwritableOutputIsAFailure)
{
    Run_options full;
    full.stdout_path = "/dev/full";
    for (const char* input : {"1; 2;", "Q", ""}) {
        Outcome got = run_calculator(input, full);
        EXPECT_EQ(got.err, "write error\n") << input;
        EXPECT_EQ(got.status, 1) << input;
    }
}

#ifndef CALC_SANITIZED // the sanitizers reserve far more address space than any limit here
TEST(Stress, MemoryExhaustion)
{
    Run_options limited;
    limited.address_space = 64 << 20;
    const std::string word(128 << 20, 'w');
    Outcome got = run_calculator("1; let " + word + " = 1; 1/0; 2;", limited);
    EXPECT_EQ(got.out, "> = 1\n> ");
    EXPECT_EQ(got.err, "exception: std::bad_alloc\n"); // 1/0 was drained, never evaluated
    EXPECT_EQ(got.status, 1);
}

// Declarations of long names, then the deepest nesting allowed, with the heap
// near a limit on the address space. The nesting must never find the stack
// refused: the session ends complete, or as memory exhaustion ends it.
struct Near_the_limit {
    int names;
    rlim_t kib;
};

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::string declarations_then_nesting(int count)
{
    std::string in;
    const std::string tail(1000, 'x');
    for (int i = 0; i < count; ++i) in += "let v" + std::to_string(i) + "_" + tail + " = 1;";
    return in + std::string(999, '(') + "1" + std::string(999, ')') + ";";
}

TEST(Stress, DeepNestingNearAnAddressSpaceLimit)
{
    for (Near_the_limit c : {Near_the_limit{1000, 8192}, Near_the_limit{2000, 8192},
                             Near_the_limit{9600, 16384}, Near_the_limit{25000, 32768}}) {
        SCOPED_TRACE(std::to_string(c.names) + " names at " + std::to_string(c.kib) + " KiB");
        Run_options limited;
        limited.address_space = c.kib << 10;
        Outcome got = run_calculator(declarations_then_nesting(c.names), limited);
        int results = 0;
        for (auto at = got.out.find("= 1\n"); at != std::string::npos;
             at = got.out.find("= 1\n", at + 1))
            ++results;
        EXPECT_TRUE(got.out == repeat("> = 1\n", results) + "> ") << "not only results";
        if (got.status == 0) {
            EXPECT_EQ(results, c.names + 1);
            EXPECT_EQ(got.err, "");
        } else {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.err, "exception: std::bad_alloc\n");
        }
    }
}
#endif

} // namespace

// Makes the N-th allocation of a session fail, for N = 1, 2, ... until a
// session runs without a failure. Each run must either give the complete,
// correct output or end the way the program ends on a standard exception:
// never a crash, a termination, a leak or a wrong answer, and never one copy
// of a message without the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "session.h"

namespace {

long allocations = 0;
long fail_at = 0; // 0: never fail
long live = 0;    // allocations not yet freed

void* allocate(std::size_t size)
{
    if (fail_at != 0 && ++allocations == fail_at) throw std::bad_alloc{};
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc{};
    ++live;
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr) return;
    --live;
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

const std::string session_input =
    "let a_rather_long_variable_name = 1.5e3;\n"
    "const a_constant_with_a_long_name = 2;\n"
    "let x = a_rather_long_variable_name / a_constant_with_a_long_name;\n"
    "x = x + 123456789.125;\n"
    "a_constant_with_a_long_name = 5;\n"
    "undefined_name_of_some_length + 1;\n"
    "let x = 3;\n"
    "1 + ; (2 * -3) / 0;\n"
    "#; let 7 = 1; let y 2;\n"
    "y = 4; x; 1/3; Q";

// The statements' part of standard output, in order: what follows each
// prompt, empty where the statement failed (and after the last prompt).
std::vector<std::string> after_prompts(const std::string& out)
{
    std::vector<std::string> parts;
    for (std::size_t at = out.find(prompt); at != std::string::npos;) {
        std::size_t next = out.find(prompt, at + prompt.size());
        parts.push_back(out.substr(at + prompt.size(), next - at - prompt.size()));
        at = next;
    }
    return parts;
}

// The messages of a session, each its two copies.
std::vector<std::string> message_pairs(const std::string& err)
{
    std::vector<std::string> pairs;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        end = err.find('\n', end + 1) + 1;
        pairs.push_back(err.substr(at, end - at));
        at = end;
    }
    return pairs;
}

// Standard error of a session that a failure ended in its `begun`-th
// statement: the messages of the statements before it, and its own where
// the failure came after it, then the handler's line.
std::vector<std::string> errors_when_ended_in(std::size_t begun,
                                              const std::vector<std::string>& parts,
                                              const std::vector<std::string>& pairs)
{
    const std::string last = "exception: std::bad_alloc\n";
    std::size_t failed_before = 0;
    for (std::size_t i = 0; i + 1 < begun && i < parts.size(); ++i)
        if (parts[i].empty()) ++failed_before;
    std::string before;
    for (std::size_t i = 0; i < failed_before && i < pairs.size(); ++i) before += pairs[i];
    std::vector<std::string> outcomes{before + last};
    if (failed_before < pairs.size() && begun <= parts.size() && parts[begun - 1].empty())
        outcomes.push_back(before + pairs[failed_before] + last);
    return outcomes;
}

struct Outcome_at {
    std::string out;
    std::string err;
    int status;
    bool failed; // the injected failure was reached
};

// One session with allocation number n failing (0: none); checks that the
// calculator gives back everything it took once its state is reset.
Outcome_at run_failing_at(long n)
{
    Outcome_at r;
    Captured_session session{session_input};
    long live_before = live;
    allocations = 0;
    fail_at = n;
    r.status = session.run();
    r.failed = n != 0 && allocations >= n;
    fail_at = 0;
    reset_calculator();
    EXPECT_EQ(live, live_before) << "leak when allocation " << n << " failed";
    r.out = session.out();
    r.err = session.err();
    return r;
}

TEST(AllocationFailure, EveryPointEndsCleanly)
{
    // The streams allocate their locale caches on first use and keep them.
    Captured_session{session_input}.run();
    reset_calculator();

    Outcome_at expected = run_failing_at(0);
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.out.find("= 750\n"), std::string::npos) << expected.out;

    const std::vector<std::string> parts = after_prompts(expected.out);
    const std::vector<std::string> pairs = message_pairs(expected.err);
    ASSERT_GT(pairs.size(), 5u) << expected.err;
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Outcome_at got = run_failing_at(n);
        if (!got.failed) {
            EXPECT_EQ(got.out, expected.out);
            EXPECT_EQ(got.err, expected.err);
            EXPECT_EQ(got.status, 0);
            break;
        }
        // The failure ended the session in the statement whose prompt came
        // last: what came before it is a prefix of the correct output, the
        // messages of the statements before it whole, then the one line of
        // the handler in main.
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(expected.out.compare(0, got.out.size(), got.out), 0) << got.out;
        std::size_t begun = after_prompts(got.out).size();
        ASSERT_GT(begun, 0u) << got.out;
        std::vector<std::string> outcomes = errors_when_ended_in(begun, parts, pairs);
        EXPECT_TRUE(std::find(outcomes.begin(), outcomes.end(), got.err) != outcomes.end())
            << "statement " << begun << ", standard error:\n"
            << got.err;
        if (testing::Test::HasFailure()) break;
    }
    std::cout << "allocation points exercised: " << n - 1 << '\n';
    EXPECT_GT(n, 10);
}

} // namespace

// The token stream on its own, reading from a string in place of standard input.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "token.h"

namespace {

// Points std::cin and std::cerr at string streams for the length of one test, so a test feeds
// text, calls the token stream directly and compares both the tokens and the messages.
class Token_stream_test : public testing::Test {
protected:
    void feed(const std::string& text)
    {
        input.str(text);
        // std::cin keeps its own state flags apart from those of `input`, so an end of input met
        // earlier would otherwise block the new text.
        std::cin.clear();
    }
    void SetUp() override
    {
        saved_in = std::cin.rdbuf(input.rdbuf());
        saved_err = std::cerr.rdbuf(messages.rdbuf());
    }
    void TearDown() override
    {
        // The original buffers go back before the string streams are destroyed, or the global
        // streams would be left pointing at dead buffers.
        std::cin.rdbuf(saved_in);
        std::cerr.rdbuf(saved_err);
        std::cin.clear();
    }

    Token_stream stream;
    std::istringstream input;
    std::ostringstream messages;

private:
    std::streambuf* saved_in = nullptr;
    std::streambuf* saved_err = nullptr;
};

// What a token looks like, for comparison: kind, then value or the word,
// which the stream that read it holds.
std::string show(const Token& t, Token_stream& from)
{
    // Call this right after the get() that produced the token: the word of a name is taken out of
    // the stream, not out of the token. In show(stream.get(), stream) the token is read before
    // this body runs, so the order holds.
    std::ostringstream s;
    s << t.kind;
    if (t.kind == number) s << '(' << t.value << ')';
    if (t.kind == name) s << '[' << from.take_name() << ']';
    return s.str();
}

struct Lexing {
    const char* input;
    std::vector<std::string> tokens; // up to and including the quit token of end of input
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its input text.
void PrintTo(const Lexing& l, std::ostream* os) { *os << '"' << l.input << '"'; }

class Lexing_test : public Token_stream_test, public testing::WithParamInterface<Lexing> {};

TEST_P(Lexing_test, Tokens)
{
    feed(GetParam().input);
    std::vector<std::string> got;
    for (;;) {
        Token t = stream.get();
        got.push_back(show(t, stream));
        // The cap ends the loop even if no quit token ever comes; the longest case here needs ten
        // tokens with the quit.
        if (t.kind == quit || got.size() > 20) break;
    }
    std::vector<std::string> want = GetParam().tokens;
    want.push_back("Q");
    EXPECT_EQ(got, want);
}

// Signs are separate tokens, so "-5" is '-' and then 5. A number stops where it can no longer
// continue: "1.2.3" gives 1.2 and then .3, and "2x" gives 2 and then the name x. A typed L or C is
// an ordinary name, while the keywords let and const produce the kinds L and C.
const Lexing lexing_cases[] = {
    Lexing{"%()*+-/;=", {"%", "(", ")", "*", "+", "-", "/", ";", "="}},
    Lexing{"Quit", {}}, // the quit token comes first; the loop reads no further
    Lexing{"xQ x_1 ab+c", {"a[xQ]", "a[x_1]", "a[ab]", "+", "a[c]"}},
    Lexing{"L C a 8", {"a[L]", "a[C]", "a[a]", "8(8)"}},
    Lexing{"lets Let LET constant const1 let const let;",
           {"a[lets]", "a[Let]", "a[LET]", "a[constant]", "a[const1]", "L", "C", "L", ";"}},
    Lexing{"-5 +5", {"-", "8(5)", "+", "8(5)"}},
    Lexing{"1.2.3 1.5e3 .5 5. 2E+2 007",
           {"8(1.2)", "8(0.3)", "8(1500)", "8(0.5)", "8(5)", "8(200)", "8(7)"}},
    Lexing{"2x x;", {"8(2)", "a[x]", "a[x]", ";"}},
    Lexing{"", {}},
    Lexing{"abc", {"a[abc]"}},
    Lexing{"12", {"8(12)"}},
};
INSTANTIATE_TEST_SUITE_P(Token_stream, Lexing_test, testing::ValuesIn(lexing_cases));

TEST_F(Token_stream_test, BadTokenConsumesOnlyItsCharacter)
{
    feed("_x");
    // EXPECT_THROW checks only the type, so the inner handler compares the text and rethrows for
    // the outer check.
    EXPECT_THROW(
        {
            try {
                stream.get();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Bad token");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(messages.str(), "Bad token\n");
    EXPECT_EQ(show(stream.get(), stream), "a[x]");
}

// The exponent without digits uses up "1e" and leaves the ';', so reading resumes with ';' and
// then 2.
TEST_F(Token_stream_test, BadNumberLeavesTheStreamReadable)
{
    feed("1e;2");
    EXPECT_THROW(stream.get(), std::runtime_error);
    EXPECT_EQ(messages.str(), "Bad number\n");
    EXPECT_EQ(show(stream.get(), stream), ";");
    EXPECT_EQ(show(stream.get(), stream), "8(2)");
}

TEST_F(Token_stream_test, UngetReturnsTheSameToken)
{
    feed("abc 7");
    stream.unget(stream.get()); // the word stays with the stream until it is taken
    EXPECT_EQ(show(stream.get(), stream), "a[abc]");
    EXPECT_EQ(show(stream.get(), stream), "8(7)"); // the buffer was emptied by the get
}

// The held token is itself the terminator, so the search is over at once. Had it gone on into the
// input, "1;" would be discarded and the next token would be the quit.
TEST_F(Token_stream_test, IgnoreDropsAHeldTerminatorAndReadsNothing)
{
    feed("1;");
    stream.unget(Token{print});
    stream.ignore(print);
    EXPECT_EQ(show(stream.get(), stream), "8(1)");
}

// The held '+' is not the terminator, so it is dropped and the input is skipped through its first
// ';', which takes "2 ;" and leaves 3.
TEST_F(Token_stream_test, IgnoreDropsAnotherHeldTokenAndDiscardsThroughTheTerminator)
{
    feed("2 ; 3");
    stream.unget(Token{'+'});
    stream.ignore(print);
    EXPECT_EQ(show(stream.get(), stream), "8(3)");
}

TEST_F(Token_stream_test, IgnoreWithNothingHeld)
{
    feed("1 2 ; 3");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get(), stream), "8(3)");
}

TEST_F(Token_stream_test, IgnoreComparesCharactersNotTokens)
{
    feed("ab;c 1e; 4");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get(), stream), "a[c]");
    stream.ignore(print); // through the ';' of "1e;", which never becomes a token
    EXPECT_EQ(show(stream.get(), stream), "8(4)");
}

// With no ';' left, the end of input has to stop the skipping, and the next get() still yields the
// quit token.
TEST_F(Token_stream_test, IgnoreReturnsAtEndOfInput)
{
    feed("1 2");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get(), stream), "Q");
}

} // namespace

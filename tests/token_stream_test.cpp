// The token stream on its own, reading from a string in place of standard input.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "token.h"

namespace {

class Token_stream_test : public testing::Test {
protected:
    void feed(const std::string& text)
    {
        input.str(text);
        std::cin.clear();
    }
    void SetUp() override
    {
        saved_in = std::cin.rdbuf(input.rdbuf());
        saved_err = std::cerr.rdbuf(messages.rdbuf());
    }
    void TearDown() override
    {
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

// What a token looks like, for comparison: kind, then value or word.
std::string show(const Token& t)
{
    std::ostringstream s;
    s << t.kind;
    if (t.kind == number) s << '(' << t.value << ')';
    if (t.kind == name) s << '[' << t.name << ']';
    return s.str();
}

struct Lexing {
    const char* input;
    std::vector<std::string> tokens; // up to and including the quit token of end of input
};

void PrintTo(const Lexing& l, std::ostream* os) { *os << '"' << l.input << '"'; }

class Lexing_test : public Token_stream_test, public testing::WithParamInterface<Lexing> {};

TEST_P(Lexing_test, Tokens)
{
    feed(GetParam().input);
    std::vector<std::string> got;
    for (;;) {
        Token t = stream.get();
        got.push_back(show(t));
        if (t.kind == quit || got.size() > 20) break;
    }
    std::vector<std::string> want = GetParam().tokens;
    want.push_back("Q");
    EXPECT_EQ(got, want);
}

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
    EXPECT_EQ(show(stream.get()), "a[x]");
}

TEST_F(Token_stream_test, BadNumberLeavesTheStreamReadable)
{
    feed("1e;2");
    EXPECT_THROW(stream.get(), std::runtime_error);
    EXPECT_EQ(messages.str(), "Bad number\n");
    EXPECT_EQ(show(stream.get()), ";");
    EXPECT_EQ(show(stream.get()), "8(2)");
}

TEST_F(Token_stream_test, UngetReturnsTheSameToken)
{
    feed("7");
    stream.unget(Token{name, std::string{"abc"}});
    EXPECT_EQ(show(stream.get()), "a[abc]");
    EXPECT_EQ(show(stream.get()), "8(7)"); // the buffer was emptied by the get
}

TEST_F(Token_stream_test, SecondUngetReplacesTheFirst)
{
    feed("");
    stream.unget(Token{'+'});
    stream.unget(Token{'-'});
    EXPECT_EQ(show(stream.get()), "-");
    EXPECT_EQ(show(stream.get()), "Q");
}

TEST_F(Token_stream_test, IgnoreDropsAHeldTerminatorAndReadsNothing)
{
    feed("1;");
    stream.unget(Token{print});
    stream.ignore(print);
    EXPECT_EQ(show(stream.get()), "8(1)");
}

TEST_F(Token_stream_test, IgnoreDropsAnotherHeldTokenAndDiscardsThroughTheTerminator)
{
    feed("2 ; 3");
    stream.unget(Token{'+'});
    stream.ignore(print);
    EXPECT_EQ(show(stream.get()), "8(3)");
}

TEST_F(Token_stream_test, IgnoreWithNothingHeld)
{
    feed("1 2 ; 3");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get()), "8(3)");
}

TEST_F(Token_stream_test, IgnoreComparesCharactersNotTokens)
{
    feed("ab;c 1e; 4");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get()), "a[c]");
    stream.ignore(print); // through the ';' of "1e;", which never becomes a token
    EXPECT_EQ(show(stream.get()), "8(4)");
}

TEST_F(Token_stream_test, IgnoreReturnsAtEndOfInput)
{
    feed("1 2");
    stream.ignore(print);
    EXPECT_EQ(show(stream.get()), "Q");
}

} // namespace

namespace {

// The numeral reader must consume exactly the characters that the stream's
// own extraction of a double takes, give the same value and fail alike.
struct Reference {
    bool failed;
    double value;
    std::string rest;
};

Reference extract_with_stream(const std::string& text)
{
    std::istringstream in{text};
    double v = 0;
    in >> v;
    Reference r{in.fail(), v, ""};
    in.clear();
    r.rest.assign(std::istreambuf_iterator<char>{in}, {});
    return r;
}

class Numeral_test : public Token_stream_test {
protected:
    void expect_same_as_stream(const std::string& text)
    {
        SCOPED_TRACE(text);
        Reference want = extract_with_stream(text);
        feed(text);
        stream = Token_stream{};
        bool failed = false;
        double value = 0;
        try {
            Token t = stream.get();
            ASSERT_EQ(t.kind, number);
            value = t.value;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Bad number");
            failed = true;
        }
        std::string rest{std::istreambuf_iterator<char>{std::cin}, {}};
        EXPECT_EQ(failed, want.failed);
        if (!failed) {
            EXPECT_EQ(std::memcmp(&value, &want.value, sizeof value), 0) << value;
        }
        EXPECT_EQ(rest, want.rest);
    }
};

TEST_F(Numeral_test, Shapes)
{
    for (const char* text :
         {"0",
          "007",
          "1.5",
          ".5",
          "5.",
          "1.2.3",
          "1e5",
          "1E5",
          "1e+5",
          "1e-5",
          "1.e5",
          ".e5",
          ".",
          "1e",
          "1E",
          "1e+",
          "1e-",
          "1e5e",
          "1e5.5",
          "1e+-5",
          "1ee5",
          "2x",
          "1e999",
          "1e308",
          "1.7976931348623158e308",
          "1.7976931348623159e308",
          "1e-999",
          "4e-320",
          "2e-324",
          "3e-324",
          "0.0000000000000000000000001e-300",
          "0e999",
          "0.000e-99999999999999999999",
          "000.000",
          "123456789012345",
          "1234567890123456",
          "12345678901234567890",
          "1e22",
          "1e23",
          "1.5e-22",
          "123456789012345e-22",
          "123456789012345e-23",
          "4.9e-324",
          "1e+22",
          "0.1e23",
          "100000000000000000000000",
          "9.999999999999999e22",
          "1e-",
          "1.e",
          "7e00000000000000000001",
          "1e99999999999999999999999",
          "1e-99999999999999999999999",
          "0e99999999999999999999999",
          "00000000000000000000000000001",
          "123456789012345678901234567890",
          "9007199254740993",
          "0.1",
          "1e400e",
          "17976931348623158079372897140530341507993413271003782693617377898044496829276475094"
          "66490179775872070963302864166928879109465555478519404026306574886715058206819089020"
          "00708383676273854845817711531764475730270069855571366959622842914819860834936475292"
          "71907416844436551070434271155969950809304288017790417449779.5"})
        expect_same_as_stream(text);
}

TEST_F(Numeral_test, RandomNumeralLikeText)
{
    std::mt19937 random{20261222};
    const std::string alphabet = "0123456789..eE+-x; ";
    for (int i = 0; i < 20000; ++i) {
        std::string text(1, "0123456789."[random() % 11]);
        int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        expect_same_as_stream(text);
        if (HasFailure()) break;
    }
}

} // namespace

// The table operations, where a failure must leave the table exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "variables.h"

namespace {

class Table_test : public testing::Test {
protected:
    void SetUp() override
    {
        names.clear();
        saved_err = std::cerr.rdbuf(messages.rdbuf());
    }
    void TearDown() override
    {
        std::cerr.rdbuf(saved_err);
        names.clear();
    }

    // The message of the runtime_error that f raises, or "" if none.
    template <class F> std::string failure(F f)
    {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    std::ostringstream messages;

private:
    std::streambuf* saved_err = nullptr;
};

TEST_F(Table_test, EntriesKeepDeclarationOrder)
{
    EXPECT_EQ(define_name("b", 2, true), 2);
    EXPECT_EQ(define_name("a", -1.5, false), -1.5);
    EXPECT_EQ(define_name("c", 0, true), 0);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].name, "b");
    EXPECT_EQ(names[1].name, "a");
    EXPECT_FALSE(names[1].var);
    EXPECT_EQ(names[2].name, "c");
}

TEST_F(Table_test, NamesMatchWholeAndCaseSensitively)
{
    define_name("ab", 1, true);
    EXPECT_TRUE(is_declared("ab"));
    for (const char* other : {"AB", "a", "abc", "", "ab "})
        EXPECT_FALSE(is_declared(other)) << other;
}

TEST_F(Table_test, FailuresChangeNothing)
{
    define_name("x", 1, true);
    define_name("c", 2, false);

    EXPECT_EQ(failure([] { define_name("x", 5, false); }), "x declared twice");
    EXPECT_EQ(failure([] { define_name("c", 5, true); }), "c declared twice");
    EXPECT_EQ(failure([] { set_value("c", 9); }), "c is a constant");
    EXPECT_EQ(failure([] { set_value("y", 9); }), "set: undefined name y");
    EXPECT_EQ(failure([] { get_value("y"); }), "get: undefined name y");

    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(get_value("x"), 1);
    EXPECT_TRUE(names[0].var);
    EXPECT_EQ(get_value("c"), 2);
    EXPECT_FALSE(names[1].var);
    // Each message also went to standard error, once per raise.
    EXPECT_EQ(messages.str(), "x declared twice\nc declared twice\nc is a constant\n"
                              "set: undefined name y\nget: undefined name y\n");
}

TEST_F(Table_test, AssignmentKeepsPlaceAndKind)
{
    define_name("a", 1, true);
    define_name("b", 2, true);
    set_value("a", 10);
    EXPECT_EQ(get_value("a"), 10);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "a");
    EXPECT_TRUE(names[0].var);
}

TEST_F(Table_test, SpecialValuesAreStoredAsGiven)
{
    define_name("inf", INFINITY, true);
    define_name("nz", -0.0, true);
    define_name("nan", NAN, true);
    EXPECT_EQ(get_value("inf"), INFINITY);
    EXPECT_TRUE(std::signbit(get_value("nz")));
    EXPECT_TRUE(std::isnan(get_value("nan")));
}

} // namespace

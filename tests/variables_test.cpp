// The table operations, where a failure must leave the table exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "variables.h"

namespace {

class Table_test : public testing::Test {
protected:
    void SetUp() override
    {
        clear_names();
        saved_err = std::cerr.rdbuf(messages.rdbuf());
    }
    void TearDown() override
    {
        std::cerr.rdbuf(saved_err);
        clear_names();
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

    // The names in the order the table lists them, as Tab offers them.
    static std::vector<std::string> listed()
    {
        std::vector<std::string> all;
        for (const Variable& v : names) all.push_back(v.name);
        return all;
    }

private:
    std::streambuf* saved_err = nullptr;
};

TEST_F(Table_test, NamesAreListedInDeclarationOrder)
{
    EXPECT_EQ(define_name("b", 2, true), 2);
    EXPECT_EQ(define_name("a", -1.5, false), -1.5);
    EXPECT_EQ(define_name("c", 0, true), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(get_value("b"), 2);
    EXPECT_EQ(get_value("a"), -1.5);
    EXPECT_EQ(get_value("c"), 0);
}

TEST_F(Table_test, NamesMatchWholeAndCaseSensitively)
{
    define_name("ab", 1, true);
    EXPECT_TRUE(is_declared("ab"));
    for (const char* other : {"AB", "a", "abc", "", "ab "})
        EXPECT_FALSE(is_declared(other)) << other;
}

// The scan compares keys of the names first: made of the length and the
// bytes at both ends, so these names of equal length share a key, and
// only the full comparison tells them apart.
TEST_F(Table_test, NamesThatShareAKeyAreToldApart)
{
    const std::string ends(8, 'e');
    const std::string twins[] = {ends + "a" + ends, ends + "b" + ends, ends + "ab" + ends,
                                 ends + "ba" + ends};
    double value = 0;
    for (const std::string& twin : twins) define_name(std::string{twin}, value++, true);
    value = 0;
    for (const std::string& twin : twins) EXPECT_EQ(get_value(std::string{twin}), value++) << twin;
    EXPECT_FALSE(is_declared(ends + "c" + ends));
}

// Names of every length up to past the key's ends, and more names than one
// block of keys holds, each found at its own entry.
TEST_F(Table_test, EveryLengthAndManyNamesAreFound)
{
    std::vector<std::string> all;
    for (std::size_t length = 1; length <= 40; ++length)
        for (char last : {'x', 'y'}) {
            all.emplace_back(length, 'n');
            all.back().back() = last;
        }
    for (int i = 0; i < 150; ++i) all.push_back(std::to_string(i).insert(0, 1, 'v'));
    double value = 0;
    for (const std::string& name : all) define_name(std::string{name}, value++, true);
    value = 0;
    for (const std::string& name : all) EXPECT_EQ(get_value(std::string{name}), value++) << name;
    for (const char* absent : {"v150", "n", "nnz", "v", "xn"})
        EXPECT_FALSE(is_declared(absent)) << absent;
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

    EXPECT_EQ(listed(), (std::vector<std::string>{"x", "c"}));
    EXPECT_EQ(get_value("x"), 1);
    EXPECT_EQ(get_value("c"), 2);
    // Each kept its kind: the variable takes a value, the constant none.
    set_value("x", 3);
    EXPECT_EQ(get_value("x"), 3);
    EXPECT_EQ(failure([] { set_value("c", 9); }), "c is a constant");
    // Each message also went to standard error, once per raise.
    EXPECT_EQ(messages.str(), "x declared twice\nc declared twice\nc is a constant\n"
                              "set: undefined name y\nget: undefined name y\nc is a constant\n");
}

TEST_F(Table_test, AssignmentKeepsPlaceAndKind)
{
    define_name("a", 1, true);
    define_name("b", 2, true);
    set_value("a", 10);
    EXPECT_EQ(get_value("a"), 10);
    EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b"}));
    set_value("a", 11); // still a variable
    EXPECT_EQ(get_value("a"), 11);
}

TEST_F(Table_test, SpecialValuesAreStoredAsGiven)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    define_name("inf", infinity, true);
    define_name("nz", -0.0, true);
    define_name("nan", std::numeric_limits<double>::quiet_NaN(), true);
    EXPECT_EQ(get_value("inf"), infinity);
    EXPECT_TRUE(std::signbit(get_value("nz")));
    EXPECT_TRUE(std::isnan(get_value("nan")));
}

} // namespace

// The preview of a line being edited, in this process: its value and its
// marks, that it changes nothing and writes nothing, and, over statements
// generated at random, that it is what the built program prints when ';'
// follows the line.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "grammar.h"
#include "preview.h"
#include "run_program.h"
#include "session.h"
#include "variables.h"

namespace {

// The table after `declarations` run as a session, the token stream as at
// a statement's start, and the statement in progress begun with `earlier`
// read whole.
void begin(const std::string& declarations, const std::string& earlier = "")
{
    Captured_session session{declarations};
    session.run();
    ts = Token_stream{};
    statement_begins();
    if (!earlier.empty()) statement_goes_on(earlier);
}

std::string preview(const std::string& line) { return line_meaning(line, line.size()).preview; }

struct Preview_case {
    const char* declared;
    const char* earlier; // lines of the statement in progress, read whole
    const char* line;
    const char* shown;
};

const Preview_case preview_cases[] = {
    {"", "", "1+2", "= 3"},
    {"", "", "10/3", "= 3.33333"},
    {"", "", "1e3*1e3", "= 1e+06"},
    {"", "", "-(2", ""},
    {"", "", "1 +", ""},
    {"", "", "", ""},
    {"", "", "   ", ""},
    {"", "", "Q", ""},
    {"", "", "1; Q", ""},
    {"", "", "1;", ""},     // the ';' to come ends an empty statement
    {"", "", "1 2", "= 2"}, // the statement being typed is the second
    {"", "", "1/0", ""},
    {"", "", "1/0; 2", "= 2"}, // after the error, the statement after the ';'
    {"", "", "1/0 2", ""},     // the error swallows what follows up to the ';'
    {"", "", "1e", ""},
    {"", "", "$", ""},
    {"", "", "2 $ 3", ""},
    {"", "", "q", ""},
    {"", "", "let z = 3", "= 3"},
    {"", "", "let r = 2; r*2", "= 4"},
    {"", "", "let r = 2 r", "= 2"}, // the declaration ends at the name, which it has declared
    {"", "", "let r = r", ""},
    {"let x = 1;", "", "x", "= 1"},
    {"let x = 1;", "", "x = 5", "= 5"},
    {"let x = 1;", "", "x = 5; x * 2", "= 10"},
    {"let x = 1;", "", "let x = 2", ""},
    {"const c = 7;", "", "c = 2", ""},
    {"const c = 7;", "", "c", "= 7"},
    {"", "(1+\n", "2)", "= 3"},
    {"", "(1+\n", "2", ""},
    {"", "1/0\n", "2; 3", "= 3"}, // the rest of a faulty statement is thrown away first
    {"let x = 1;", "x = 4;\n", "x", "= 4"},
};

TEST(Preview, IsWhatTheStatementPrints)
{
    for (const Preview_case& c : preview_cases) {
        begin(c.declared, c.earlier);
        EXPECT_EQ(preview(c.line), c.shown)
            << "after '" << c.declared << "', '" << c.earlier << "' then '" << c.line << "'";
    }
}

TEST(Preview, ChangesNoName)
{
    begin("let x = 1;");
    EXPECT_EQ(preview("x = 5"), "= 5");
    EXPECT_EQ(preview("let z = 3"), "= 3");
    EXPECT_EQ(preview("x"), "= 1");
    EXPECT_EQ(preview("z"), "");
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].value, 1);
}

// The statement in progress changed a value before the line: the preview
// starts from the value that the statement found, and the change stays.
TEST(Preview, StartsFromTheTableTheStatementFound)
{
    begin("let x = 1;");
    statement_goes_on("x + (x = 2) + (\n");
    set_value("x", 2); // as the statement in progress has done
    EXPECT_EQ(preview("0)"), "= 3");
    EXPECT_EQ(names[0].value, 2);
}

TEST(Preview, WritesNothingAndLeavesTheStreamsAsTheyWere)
{
    std::ostringstream out, err;
    std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
    begin("");
    std::streambuf* in = std::cin.rdbuf();
    for (const char* line : {"1/0", "$", "q", "let a = 1; let a = 2", "1 2"}) preview(line);
    EXPECT_EQ(std::cin.rdbuf(), in);
    EXPECT_EQ(std::cout.rdbuf(), out.rdbuf());
    EXPECT_EQ(std::cerr.rdbuf(), err.rdbuf());
    EXPECT_TRUE(std::cout.good() && std::cerr.good() && std::cin.good());
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

TEST(Preview, IsBounded)
{
    begin("");
    std::string deep(1000, '(');
    deep += "1" + std::string(1000, ')');
    EXPECT_EQ(preview(deep), ""); // past the preview's nesting
    EXPECT_EQ(preview("((((((((((1))))))))))"), "= 1");
    std::string wide = "1";
    for (int i = 0; i < 3000; ++i) wide += "+1";
    EXPECT_EQ(preview(wide), ""); // past the text a preview takes
    begin("", std::string(5000, ' ') + "\n");
    EXPECT_EQ(preview("1"), "");
    // The statement in progress takes its own nesting back after a preview.
    begin("");
    EXPECT_EQ(preview("1"), "= 1");
}

// The marks, as "kind:text" for each stretch.
std::string marks(const std::string& line, std::size_t cursor)
{
    static const char* const kinds[] = {"num", "var", "const",     "unknown", "key",
                                        "op",  "bad", "unmatched", "partner"};
    std::string shown;
    for (const Span& s : line_meaning(line, cursor).spans) {
        if (!shown.empty()) shown += ' ';
        shown += kinds[static_cast<int>(s.mark)];
        shown += ':' + line.substr(s.begin, s.end - s.begin);
    }
    return shown;
}

struct Mark_case {
    const char* declared;
    const char* earlier;
    const char* line;
    std::size_t cursor;
    const char* marks;
};

const std::size_t at_end = std::string::npos;

const Mark_case mark_cases[] = {
    {"let v = 1; const k = 2;", "", "v + k * q", at_end, "var:v op:+ const:k op:* unknown:q"},
    {"", "", "let r = 2; r*2.5e1", at_end, "key:let var:r op:= num:2 op:; var:r op:* num:2.5e1"},
    {"", "", "const r = 2; r", at_end, "key:const const:r op:= num:2 op:; const:r"},
    {"", "", "let r = r", at_end, "key:let var:r op:= unknown:r"},
    {"", "", "1 $ 2 \xc3\xa9 1e+ Q", at_end, "num:1 bad:$ num:2 bad:\xc3\xa9 bad:1e+ key:Q"},
    {"", "", "(1))", at_end, "op:( num:1 op:) unmatched:)"},
    {"", "", "((1+2)*3", 6, "op:( partner:( num:1 op:+ num:2 op:) op:* num:3"},
    {"", "", "((1+2)*3", 5, "op:( partner:( num:1 op:+ num:2 op:) op:* num:3"},
    {"", "", "((1+2)*3", 2, "op:( op:( num:1 op:+ num:2 partner:) op:* num:3"},
    {"", "", "((1+2)*3", 1, "unmatched:( op:( num:1 op:+ num:2 op:) op:* num:3"},
    {"", "", "((1+2)*3", 0, "unmatched:( op:( num:1 op:+ num:2 op:) op:* num:3"},
    {"", "", "(1; 2)", at_end, "op:( num:1 op:; num:2 unmatched:)"},
    {"", "(1+\n", "2)", at_end, "num:2 op:)"}, // its partner is on the line before
};

TEST(Preview, MarksTheLine)
{
    for (const Mark_case& c : mark_cases) {
        begin(c.declared, c.earlier);
        std::string line = c.line;
        std::size_t cursor = c.cursor == at_end ? line.size() : c.cursor;
        EXPECT_EQ(marks(line, cursor), c.marks) << "'" << line << "' at " << cursor;
    }
}

// Statements from the grammar, at random: numbers, names declared and not,
// declarations, assignments, brackets, errors, several to a line and the
// last one cut anywhere.
class Statements {
public:
    explicit Statements(unsigned seed) : random{seed} {}

    std::string statement()
    {
        std::string s;
        switch (pick(10)) {
        case 0: s = pick(2) ? "let " : "const "; [[fallthrough]];
        case 1: s += any_name() + " = "; break;
        default: break;
        }
        return s + expression(0);
    }

    // Whole statements for the table, then a line: its statements, the
    // last of them cut at random, and sometimes a line before it that the
    // statement in progress began on.
    std::string line()
    {
        std::string text;
        for (int n = pick(3); n > 0; --n) text += statement() + (pick(4) ? "; " : " ");
        if (pick(30) == 0) text += "Q ";
        std::string last = statement();
        text +=
            pick(3)
                ? last
                : last.substr(0, static_cast<std::size_t>(pick(static_cast<int>(last.size()) + 1)));
        return text;
    }

    int pick(int n) { return std::uniform_int_distribution<int>{0, n - 1}(random); }

private:
    std::string expression(int depth)
    {
        std::string e = term(depth);
        for (int n = pick(3); n > 0; --n) {
            e += "+-*/"[pick(4)];
            e += term(depth);
        }
        return e;
    }
    std::string term(int depth)
    {
        std::string t;
        switch (depth > 4 ? pick(3) : pick(8)) {
        case 0: return number();
        case 1: return any_name();
        case 2:
            return pick(12) ? number() : std::string(1, "$%#"[pick(3)]); // a bad token now and then
        case 3:
            t += '(';
            t += expression(depth + 1);
            if (pick(12)) t += ')';
            return t;
        case 4: t += '-'; return t + term(depth + 1);
        case 5:
            t += '(';
            t += any_name();
            t += " = ";
            t += expression(depth + 1);
            t += ')';
            return t;
        default: return number();
        }
    }
    std::string number()
    {
        static const char* const forms[] = {"0",   "7",      "12",    "3.5",       ".25",
                                            "1e3", "2.5e-3", "9",     "123456789", "0.1",
                                            "4.",  "2",      "1e400", "1e"};
        return forms[pick(static_cast<int>(std::size(forms)))];
    }
    std::string any_name()
    {
        static const char* const words[] = {"a", "b", "a", "b", "total", "k", "c", "x1", "nope"};
        return words[pick(static_cast<int>(std::size(words)))];
    }

    std::mt19937 random;
};

// The result lines in a program's output, prompts left out: each line
// that the output ends, after the prompts before it.
std::vector<std::string> results(const std::string& out)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', at)) {
        while (out.compare(at, 2, "> ") == 0) at += 2;
        found.push_back(out.substr(at, end + 1 - at));
        at = end + 1;
    }
    return found;
}

// Two runs of the program each, which the sanitizers slow down tenfold.
#if defined(CALC_SANITIZED)
constexpr int statements_compared = 300;
#else
constexpr int statements_compared = 1500;
#endif

// The preview of a line against the built program, through a pipe: what
// the program prints when ';' follows the line is found as the result lines
// it prints then, less those it prints when a bad token follows instead,
// which fails the statement being typed and no other.
TEST(Preview, IsWhatTheProgramPrints)
{
    Statements make{20270103};
    int compared = 0, shown = 0;
    for (int i = 0; i < statements_compared; ++i) {
        std::string declared =
            make.pick(3) ? "let a = 2; let b = 0.5; const k = 3; let total = 0;\n" : "";
        for (int n = make.pick(4); n > 0; --n) declared += make.statement() + ";\n";
        declared += ";\n"; // ends a faulty statement's rest, where one is being thrown away
        std::string earlier = make.pick(5) == 0 ? make.line() + "\n" : "";
        std::string line = make.line();
        begin(declared, earlier);
        std::string preview_shown = preview(line);
        std::string typed = declared + earlier + line;
        std::vector<std::string> with_end = results(run_calculator(typed + ";\n").out);
        std::vector<std::string> without = results(run_calculator(typed + " $;\n").out);
        if (!preview_shown.empty()) without.push_back(preview_shown + "\n");
        ASSERT_EQ(with_end, without) << "typed:\n" << typed;
        ++compared;
        shown += preview_shown.empty() ? 0 : 1;
    }
    std::cout << compared << " statements compared, " << shown << " with a preview\n";
}

} // namespace

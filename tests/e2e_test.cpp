// The built program, fed exact bytes: standard output, standard error and
// the exit status are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Runs whole sessions through run_calculator and compares what comes back with tables of expected
// bytes. Each row of a table becomes one test: INSTANTIATE_TEST_SUITE_P hands the rows to the
// single TEST_P body of their fixture, so a new behaviour usually needs a row and no code. Case
// rows feed text to the calculator, while Argument_case and Shown_case rows give it command-line
// arguments. What one fixed row can't express, such as a NaN of either sign, merged streams or a
// full device, has a TEST of its own. The shared strings are built at start-up in order of
// definition, so they must stay above the tables that use them.
struct Case {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    std::string in;
    std::string out;
    std::string err;
    // The rows below leave this out, so a session is expected to exit with 0 even when its
    // statements failed.
    int status = 0;
};

// Each message of a failed statement is expected two times, each on its own line: twice("Bad
// token") is "Bad token\nBad token\n".
std::string twice(const std::string& message) { return message + "\n" + message + "\n"; }

std::string repeat(const std::string& s, std::size_t n)
{
    std::string r;
    // The final size is known, so even a million copies are appended without regrowing the string.
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Printing the name alone keeps the million-character inputs out of the test listing and failure
// messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Session : public testing::TestWithParam<Case> {};

TEST_P(Session, ExactStreamsAndStatus)
{
    const Case& c = GetParam();
    // Each row needs a session with an empty table of names: many rows declare x, and others
    // expect x to be undefined.
    Outcome got = run_calculator(c.in);
    // EXPECT rather than ASSERT, so that one run reports every stream that differs and the status
    // too.
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

// Without a name generator the tests would be numbered by position, and adding a row would rename
// those after it.
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Already doubled, so dz + dz stands for two failures in one session, four lines in all.
const std::string dz = twice("divide by zero");
const std::string pe = twice("primary expected");

// The loop: prompts, results, the quit token and end of input.
const Case loop_cases[] = {
    Case{"QuitFirst", "Q", "> ", ""},
    Case{"QuitStartsAWord", "Quit", "> ", ""},
    Case{"QuitReadsNothingAfterIt", "Q 1/0; #", "> ", ""},
    Case{"LowerCaseQIsAName", "q;", "> > ", twice("get: undefined name q")},
    Case{"QuitAfterStatement", "1; Q", "> = 1\n> ", ""},
    Case{"QuitEndsAStatement", "2 Q", "> = 2\n> ", ""},
    Case{"StatementsNeedNoTerminator", "1 2;", "> = 1\n> = 2\n> ", ""},
    Case{"SeveralOnALine", "1;2;3;", "> = 1\n> = 2\n> = 3\n> ", ""},
    Case{"EmptyStatementsWriteNothing", ";;;\n4;", "> = 4\n> ", ""},
    Case{"StatementOverTwoLines", "1 +\n2;", "> = 3\n> ", ""},
    Case{"AnyWhiteSpace", "1\t+\r\n2\v;\f3;", "> = 3\n> = 3\n> ", ""},
    Case{"EmptyInput", "", "> ", ""},
    Case{"EndOfInputEndsAStatement", "1+2", "> = 3\n> ", ""},
    Case{"EndOfInputWhereAnOperandMustBegin", "1+", "> > ", pe},
    Case{"EndOfInputAfterAWord", "let x = 4; x", "> = 4\n> = 4\n> ", ""},
};
// A prompt is due for each statement begun, not for each ';'. In "1 2;" the 2 ends the first
// statement and starts the second, giving "> = 1", "> = 2" and a last prompt that meets the end of
// input. In ";;;\n4;" the empty statements pass under the one prompt.
INSTANTIATE_TEST_SUITE_P(Loop, Session, testing::ValuesIn(loop_cases), case_name);

// Errors and the recovery through the next ';'.
const Case recovery_cases[] = {
    Case{"ErrorThenMore", "1/0; 2;", "> > = 2\n> ", dz},
    Case{"OwnTerminatorHeldBack", "x; 1;", "> > = 1\n> ", twice("get: undefined name x")},
    Case{"OwnTerminatorConsumed", "1 + ; 2; 3;", "> > = 3\n> ", pe},
    Case{"BadTokenStartsAStatement", "#; 5;", "> > = 5\n> ", twice("Bad token")},
    Case{"UnderscoreStartsNoToken", "_x; 2;", "> > = 2\n> ", twice("Bad token")},
    Case{"ControlCharacter", "\x01; 2;", "> > = 2\n> ", twice("Bad token")},
    Case{"HighByteIsNoLetter", "\xe9 1; 2;", "> > = 2\n> ", twice("Bad token")},
    Case{"QuitInsideAStatement", "1 + Q; 2;", "> > = 2\n> ", pe},
    Case{"NoPromptUntilASemicolon", "1/0 2\n3\n; 4;", "> > = 4\n> ", dz},
    Case{"ErrorAtEndOfInput", "1/0", "> > ", dz},
};
// What recovery drops depends on whether the failing statement already used its ';'. In "x; 1;"
// the ';' was only looked at, so skipping stops there and 1 is answered. In "1 + ; 2; 3;" it was
// taken as the missing operand, so skipping runs through the next ';' and 2 is lost. The space in
// "\xe9 1" also ends the hex escape, which would otherwise take the 1 as a further digit.
INSTANTIATE_TEST_SUITE_P(Recovery, Session, testing::ValuesIn(recovery_cases), case_name);

// Arithmetic: precedence, associativity, unary minus, division.
const Case arithmetic_cases[] = {
    Case{"Precedence", "2+3*4; (2+3)*4;", "> = 14\n> = 20\n> ", ""},
    Case{"LeftAssociative", "8-3-2; 8/4/2; 2*3/4;", "> = 3\n> = 1\n> = 1.5\n> ", ""},
    Case{"UnaryMinus", "-2+3; -(2+3); --5; 2--3; 2*-3; -2*3;",
         "> = 1\n> = -5\n> = 5\n> = 5\n> = -6\n> = -6\n> ", ""},
    Case{"NoUnaryPlus", "+5; 6;", "> > = 6\n> ", pe},
    Case{"DivideByZero", "1/-0; 1/(2-2); 0/5;", "> > > = 0\n> ", dz + dz},
    Case{"NoImpliedMultiplication", "2(3);", "> = 2\n> = 3\n> ", ""},
    Case{"NoRemainder", "7%2; 8;", "> = 7\n> > = 8\n> ", pe},
    Case{"EqualsAfterAnOperand", "1 = 2; 3;", "> = 1\n> > = 3\n> ", pe},
    Case{"EmptyParentheses", "(); 4;", "> > = 4\n> ", pe},
    Case{"TwoOperandsInParentheses", "(1 2); 4;", "> > = 4\n> ", twice("')' expected")},
    Case{"UnclosedParenthesisTakesTheNextStatement", "(1+2; 3; 4;", "> > = 4\n> ",
         twice("')' expected")},
};
// A token that can't continue an expression ends it, and the result is written before that token
// is judged: "7%2; 8;" writes 7, then fails on % as the start of a new statement. An unclosed
// parenthesis uses up the ';' where ')' was due, so "(1+2; 3; 4;" loses the 3 as well.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Session, testing::ValuesIn(arithmetic_cases), case_name);

// Numerals and the default output format of doubles.
const Case numbers_cases[] = {
    Case{"NumeralShapes", "1.5e3; .5; 5.; 1e-3; 2E+2; 007; 1.2.3;",
         "> = 1500\n> = 0.5\n> = 5\n> = 0.001\n> = 200\n> = 7\n> = 1.2\n> = 0.3\n> ", ""},
    Case{"NumeralEndsBeforeALetter", "2x;", "> = 2\n> > ", twice("get: undefined name x")},
    Case{"SixSignificantDigits", "123456; 1234567; 123456789; 2/3*1e6; 10/4; 1/3;",
         "> = 123456\n> = 1.23457e+06\n> = 1.23457e+08\n> = 666667\n> = 2.5\n> = 0.333333\n> ", ""},
    Case{"SmallNumbers", "0.0001; 0.00001; 3e-5; 1e-999;",
         "> = 0.0001\n> = 1e-05\n> = 3e-05\n> = 0\n> ", ""},
    Case{"NegativeZero", "-0; 0*-1;", "> = -0\n> = -0\n> ", ""},
    Case{"Infinities", "1e308*10; -(1e308*10); 1/(1e308*10);", "> = inf\n> = -inf\n> = 0\n> ", ""},
    Case{"BadNumberRecovers", "1e; 2;", "> > = 2\n> ", twice("Bad number")},
    Case{"BadNumberShapes", ".; 1e+; 1e999; 3;", "> > > > = 3\n> ",
         twice("Bad number") + twice("Bad number") + twice("Bad number")},
    Case{"BadNumberAtEndOfInput", "1e", "> > ", twice("Bad number")},
};
// A numeral stops at the first character that can't extend it, so 1.2.3 reads as 1.2 and then .3,
// two statements. The two ends of the range differ: 1e-999 becomes 0, but 1e999 is refused as a
// bad number, though arithmetic may still reach infinity.
INSTANTIATE_TEST_SUITE_P(Numbers, Session, testing::ValuesIn(numbers_cases), case_name);

// Nesting is bounded so that no input can exhaust the stack: 999 levels
// work, the operand inside 1000 is refused.
const Case nesting_cases[] = {
    Case{"NineHundredNinetyNineParenthesesWork", repeat("(", 999) + "1" + repeat(")", 999) + ";",
         "> = 1\n> ", ""},
    Case{"ThousandParenthesesFail", repeat("(", 1000) + "1" + repeat(")", 1000) + "; 2;",
         "> > = 2\n> ", twice("nesting too deep")},
    Case{"NineHundredNinetyNineUnaryMinusWork", repeat("-", 999) + "1;", "> = -1\n> ", ""},
    Case{"ThousandUnaryMinusFail", repeat("-", 1000) + "1; 2;", "> > = 2\n> ",
         twice("nesting too deep")},
    Case{"MillionParentheses", repeat("(", 1000000) + ";1;", "> > = 1\n> ",
         twice("nesting too deep")},
    Case{"MillionUnaryMinus", repeat("-", 1000000) + ";1;", "> > = 1\n> ",
         twice("nesting too deep")},
    Case{"NineHundredNinetyNineAssignmentsWork", "let x = 0;" + repeat("x=", 999) + "1; x;",
         "> = 0\n> = 1\n> = 1\n> ", ""},
    Case{"ThousandAssignmentsFail", "let x = 0;" + repeat("x=", 1000) + "1; x;",
         "> = 0\n> > = 0\n> ", twice("nesting too deep")},
    Case{"MillionAssignments", "let x = 0;" + repeat("x=", 1000000) + "1; x;", "> = 0\n> > = 0\n> ",
         twice("nesting too deep")},
};
// The refusal comes before the closing half is read, and recovery then drops the rest through the
// next ';', so one message is expected however deep the input. 999 minus signs are an odd number,
// hence -1. In the refused chains x stays 0, because an assignment stores only once its right-hand
// side has a value.
INSTANTIATE_TEST_SUITE_P(Nesting, Session, testing::ValuesIn(nesting_cases), case_name);

// Declarations, names and assignment.
const Case names_cases[] = {
    Case{"DeclareAndRead", "let x = 3*4; x; const c = 2.5; c; x*c;",
         "> = 12\n> = 12\n> = 2.5\n> = 2.5\n> = 30\n> ", ""},
    Case{"ConstantRefusesAssignment", "const c = 2.5; c = 1; c;", "> = 2.5\n> > = 2.5\n> ",
         twice("c is a constant")},
    Case{"DeclaredTwice", "let x = 1; let x = 2; x; const x = 5; x;", "> = 1\n> > = 1\n> > = 1\n> ",
         twice("x declared twice") + twice("x declared twice")},
    Case{"EqualsMissing", "let x 2; x; 7;", "> > > = 7\n> ",
         twice("= missing in declaration of x") + twice("get: undefined name x")},
    Case{"DeclaredTwiceIsTestedBeforeEquals", "let x = 1; let x 2; 3;", "> = 1\n> > = 3\n> ",
         twice("x declared twice")},
    Case{"NameExpected", "let 1 = 2; let = 2; let let = 1; let const = 1; 9;", "> > > > > = 9\n> ",
         repeat(twice("name expected in declaration"), 4)},
    Case{"KeywordsAreWholeWords",
         "let letter = 1; let lets = 2; const constant = 3; letter+lets+constant;",
         "> = 1\n> = 2\n> = 3\n> = 6\n> ", ""},
    Case{"NameCannotBeginWithQ", "let Qty = 1; 5; let xQ = 2; xQ;", "> > = 5\n> = 2\n> = 2\n> ",
         twice("name expected in declaration")},
    Case{"LettersFromAToZ", "let aZ = 1; let Az = 2; let zA = 3; let Za = 4; aZ+Az+zA+Za;",
         "> = 1\n> = 2\n> = 3\n> = 4\n> = 10\n> ", ""},
    Case{"NamesAreCaseSensitive", "let x = 1; X; Let x = 1; 2;", "> = 1\n> > > = 2\n> ",
         twice("get: undefined name X") + twice("get: undefined name Let")},
    Case{"UndeclaredNames", "x; x = 1; let x = x; x;", "> > > > > ",
         twice("get: undefined name x") + twice("set: undefined name x") +
             twice("get: undefined name x") + twice("get: undefined name x")},
    Case{"RightHandSideFailsFirst", "z = 1/0; let x = 1/0; let x = 2; x;", "> > > = 2\n> = 2\n> ",
         dz + dz},
    Case{"AssignmentIsRightAssociative", "let x = 0; let y = 0; y = x = 5; x; y; x = x + 1;",
         "> = 0\n> = 0\n> = 5\n> = 5\n> = 5\n> = 6\n> ", ""},
    Case{"InnerAssignmentSurvivesOuterFailure", "const c = 1; let x = 0; c = x = 7; x;",
         "> = 1\n> = 0\n> > = 7\n> ", twice("c is a constant")},
    Case{"AssignmentIsAnOperand", "let x = 0; 2 * x = 3; x; -x = 5; (x = 3) * 2; 1 + x = 2; x;",
         "> = 0\n> = 6\n> = 3\n> = -5\n> = 6\n> = 3\n> = 2\n> ", ""},
    Case{"DoubleEquals", "let x = 1; x == 1; x;", "> = 1\n> > = 1\n> ", pe},
    Case{"EqualsAfterAnExpression", "let x = 1; x + 1 = 5; x;", "> = 1\n> = 2\n> > = 1\n> ", pe},
    Case{"DeclarationIsNoOperand", "1 + let x = 2; x; (let y = 1); 3;", "> > > > = 3\n> ",
         pe + twice("get: undefined name x") + pe},
    Case{"MissingEqualsSwallowsTheNextStatement", "let x; 5; 6;", "> > = 6\n> ",
         twice("= missing in declaration of x")},
    Case{"TableSurvivesErrors", "let x = 1; (x = 5) + 1/0; x;", "> = 1\n> > = 5\n> ", dz},
    Case{"HighByteEndsAName", "let x = 2; x\xe9;", "> = 2\n> > ", twice("Bad token")},
};
// These rows pin the order of evaluation. The right-hand side comes first: "z = 1/0" reports the
// division, not the unknown z, and a failed "let x = 1/0" leaves x free to be declared. In "c = x
// = 7" the inner assignment is done before the constant c refuses, so x keeps 7. Since an
// assignment is an operand, "2 * x = 3" stores 3 and writes 6.
INSTANTIATE_TEST_SUITE_P(Names, Session, testing::ValuesIn(names_cases), case_name);

// The NaN of an invalid operation has the processor's sign (negative on
// x86-64, positive on aarch64); whichever it is, a NaN and its negation are
// written one as "nan" and the other as "-nan", as a divisor too.
TEST(Numbers, NanIsWrittenByItsSign)
{
    // 1e308*10 overflows to infinity, and infinity minus infinity is NaN. The four results are n,
    // -n, 1/n and 1/-n; a NaN doesn't equal zero, so dividing by it is no error.
    Outcome got = run_calculator("let n = 1e308*10 - 1e308*10; -n; 1/n; 1/-n;");
    // Whole outputs are compared, so the signs must alternate consistently through all four lines.
    // The output is streamed in because EXPECT_TRUE alone would report only "false".
    EXPECT_TRUE(got.out == "> = nan\n> = -nan\n> = nan\n> = -nan\n> " ||
                got.out == "> = -nan\n> = nan\n> = -nan\n> = nan\n> ")
        << got.out;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// On a shared console the prompts, results and messages arrive in the order written.
TEST(StreamOrder, MessagesInterleaveWithPromptsAndResults)
{
    Run_options merged;
    // Captured apart, the two streams would keep no record of which was written first.
    merged.merge_streams = true;
    Outcome got = run_calculator("1; 1/0; 2; x;", merged);
    // The first message follows its prompt on the same line: a prompt still held in a buffer would
    // turn up after it.
    EXPECT_EQ(got.out, "> = 1\n> divide by zero\ndivide by zero\n> = 2\n> "
                       "get: undefined name x\nget: undefined name x\n> ");
    EXPECT_EQ(got.status, 0);
}

// An argument is answered and nothing is read: no prompt, input left where it was.
struct Argument_case {
    const char* name;
    // {""} passes one empty argument, which is refused, and is not the same as passing none.
    std::vector<std::string> arguments;
    // Either the exact output or the word "usage", which makes the test look for parts of the help
    // text instead.
    std::string out;
    std::string err;
    // 0 where the argument is answered, 2 where it is refused.
    int status;
};

void PrintTo(const Argument_case& c, std::ostream* os) { *os << c.name; }

// The refusal, with the argument as it is shown.
std::string unexpected(const std::string& shown)
{
    // The caller supplies the quotes as part of shown, since their style varies with the argument.
    return "calculator: unexpected argument " + shown +
           "\nTry 'calculator --help' for more information.\n";
}

class Arguments : public testing::TestWithParam<Argument_case> {};

TEST_P(Arguments, AnsweredWithoutReading)
{
    const Argument_case& c = GetParam();
    Run_options options;
    options.arguments = c.arguments;
    // The input is a valid statement, so a program that ignored its arguments would show itself by
    // writing "> = 1".
    Outcome got = run_calculator("1;", options);
    if (c.out == "usage") {
        // What it is, how a statement ends and a session, where the rest is.
        EXPECT_EQ(got.out.rfind("Usage: calculator [--help | --version]\n", 0), 0u) << got.out;
        for (const char* part :
             {"desk calculator", "standard input", "';'", "Q, ", "man calculator"})
            EXPECT_NE(got.out.find(part), std::string::npos) << part;
    } else {
        EXPECT_EQ(got.out, c.out);
    }
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    // Catches input that was read and dropped, which the output would not show.
    EXPECT_EQ(got.input_read, 0);
}

std::string argument_case_name(const testing::TestParamInfo<Argument_case>& info)
{
    return info.param.name;
}

// Known options count only when alone: "--help x" is refused for the x and prints no help, and of
// two unknown arguments the first is named. CALC_VERSION must be a string literal, as it is joined
// to its neighbours by the compiler.
const Argument_case argument_cases[] = {
    {"Help", {"--help"}, "usage", "", 0},
    {"ShortHelp", {"-h"}, "usage", "", 0},
    {"Version", {"--version"}, "calculator " CALC_VERSION "\n", "", 0},
    {"AFile", {"script"}, "", unexpected("'script'"), 2},
    {"AnUnknownOption", {"--verbose"}, "", unexpected("'--verbose'"), 2},
    {"ShortVersionIsNone", {"-v"}, "", unexpected("'-v'"), 2},
    {"Empty", {""}, "", unexpected("''"), 2},
    {"EndOfOptions", {"--"}, "", unexpected("'--'"), 2},
    {"HelpWithMore", {"--help", "x"}, "", unexpected("'x'"), 2},
    {"TwoOptions", {"--version", "--help"}, "", unexpected("'--help'"), 2},
    {"TwoFiles", {"a", "b"}, "", unexpected("'a'"), 2},
};
INSTANTIATE_TEST_SUITE_P(Program, Arguments, testing::ValuesIn(argument_cases), argument_case_name);

// An argument is shown as a shell would read it back, in the style in which
// coreutils shows a name: a terminal never gets its control bytes, nor
// bytes that make no character of the locale's.
struct Shown_case {
    const char* name;
    std::string argument;
    // Decides which bytes make a character: \xc3\xb6 is shown as it stands under C.UTF-8 but as
    // \303\266 under C.
    const char* locale;
    std::string shown;
};

void PrintTo(const Shown_case& c, std::ostream* os) { *os << c.name; }

class ArgumentShown : public testing::TestWithParam<Shown_case> {};

TEST_P(ArgumentShown, QuotedForAShell)
{
    const Shown_case& c = GetParam();
    Run_options options;
    options.arguments = {c.argument};
    options.locale = c.locale;
    Outcome got = run_calculator("1;", options);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, unexpected(c.shown));
    EXPECT_EQ(got.status, 2);
}

std::string shown_case_name(const testing::TestParamInfo<Shown_case>& info)
{
    return info.param.name;
}

// The shown form is a row of quoted pieces that a shell joins into one word. Plain text stands in
// '...' and escapes in $'...', with neighbouring escapes sharing one piece: \x01\x7f gives
// $'\001\177'. An argument that begins with an escape gets an empty '' in front. A quote alone
// switches to "it's", but with a backslash or an escape present it becomes \' between pieces.
const Shown_case shown_cases[] = {
    // A title set, the screen cleared and red: each control byte escaped,
    // and the byte that starts no character.
    {"TerminalControls", "\x1b]0;PWNED\a\x1b[2J\x1b[31mred\xff", "C.UTF-8",
     R"(''$'\033'']0;PWNED'$'\a\033''[2J'$'\033''[31mred'$'\377')"},
    {"AQuote", "it's", "C.UTF-8", R"("it's")"},
    {"AQuoteAndABackslash", R"(it's a\b)", "C.UTF-8", R"('it'\''s a\b')"},
    {"AQuoteAfterAnEscape", "\x1b'", "C.UTF-8", R"(''$'\033'\''')"},
    {"ATabAndANewline", "a\tb\nc", "C.UTF-8", R"('a'$'\t''b'$'\n''c')"},
    {"ControlAndDelete", "\x01\x7f", "C.UTF-8", R"(''$'\001\177')"},
    {"LettersOfTheLocale", "Gr\xc3\xb6\xc3\x9fte\a", "C.UTF-8", "'Gr\xc3\xb6\xc3\x9fte'$'\\a'"},
    {"LettersInAscii", "Gr\xc3\xb6\xc3\x9fte\a", "C", R"('Gr'$'\303\266\303\237''te'$'\a')"},
    {"AControlOfTheLocale", "\xc2\x9bm", "C.UTF-8", R"(''$'\302\233''m')"},
    {"ACharacterCutShort", "x\xe2\x82", "C.UTF-8", R"('x'$'\342\202')"},
};
INSTANTIATE_TEST_SUITE_P(Program, ArgumentShown, testing::ValuesIn(shown_cases), shown_case_name);

// A plain TEST doesn't use the fixture class Arguments. The table's tests run under the suite name
// Program/Arguments, so the two don't clash.
TEST(Arguments, HelpThatCannotBeWrittenIsAWriteError)
{
    Run_options options;
    options.arguments = {"--help"};
    // On Linux this device accepts being opened but fails writes as a full disk does.
    options.stdout_path = "/dev/full";
    Outcome got = run_calculator("1;", options);
    // Written once, unlike the doubled messages of failed statements.
    EXPECT_EQ(got.err, "write error\n");
    EXPECT_EQ(got.status, 1);
}

} // namespace

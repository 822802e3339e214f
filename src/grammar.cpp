#include "grammar.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "support.h"
#include "variables.h"

Token_stream ts;

namespace {

// Every '(', unary minus and assignment nests one more call of primary;
// bounding the active calls keeps hostile input from overflowing the stack.
// The bound comes down when the stack cannot hold the deepest nesting.
// primary counts its call out as it returns; after an error, which leaves
// calls counted, statement starts the count again from none. No object in
// a frame of primary counts it: a destructor would stop the unwinder in
// each frame that an error passes.
constexpr int deepest_nesting = 1000;
int max_nesting = deepest_nesting;
int nesting = 0;

// The stack that one level of nesting takes, measured as the worst of
// parentheses, unary minus and assignment with g++ and clang: up to 176
// bytes in optimised builds (an assignment with g++: primary and the name
// operand's frame), 1,216 unoptimised (an assignment with clang)
// and 1,056 under the sanitizers; and the stack that the calls around the
// grammar and the error path take below main, with the unwinder bound at
// start: up to 4.0 KiB optimised, 4.8 unoptimised and 9.4 under the
// sanitizers, a long numeral read at the deepest level included. About
// 1.5 to 2 times each level, and 1.2 to 1.9 times the rest, so that a plain
// statement still has its level at a limit of 20 KiB.
#if defined(CALC_SANITIZED)
constexpr std::size_t stack_per_level = 2200;
constexpr std::size_t base_stack = 16 << 10;
#elif defined(__OPTIMIZE__)
constexpr std::size_t stack_per_level = 256;
constexpr std::size_t base_stack = 6 << 10;
#else
constexpr std::size_t stack_per_level = 2400;
constexpr std::size_t base_stack = 7 << 10;
#endif

const Fixed_message nesting_too_deep{"nesting too deep"};
const Fixed_message divide_by_zero{"divide by zero"};
const Fixed_message paren_expected{"')' expected"};
const Fixed_message primary_expected{"primary expected"};
const Fixed_message name_expected{"name expected in declaration"};

double primary();

// The rules that a level of nesting passes through are merged into its call
// of primary: one frame a level (two for an assignment), and fewer frames
// for an error to pass.

// term = primary { ("*" | "/") primary }
[[gnu::always_inline]] inline double term()
{
    double left = primary();
    while (true) {
        Token t = ts.get();
        switch (t.kind) {
        case '*': left *= primary(); break;
        case '/': {
            double d = primary();
            if (d == 0) error(divide_by_zero);
            left /= d;
            break;
        }
        default: ts.unget(t); return left;
        }
    }
}

// expression = term { ("+" | "-") term }
[[gnu::always_inline]] inline double expression()
{
    double left = term();
    while (true) {
        Token t = ts.get();
        switch (t.kind) {
        case '+': left += term(); break;
        case '-': left -= term(); break;
        default: ts.unget(t); return left;
        }
    }
}

// A name on its own is read; a name followed by '=' is assigned the value
// of the whole expression after it. The name is taken from the stream
// before the next token is read, and handed on, not copied: it may be huge.
// A frame of its own: the name's destructor in primary would stop the
// unwinder in each level of nesting that an error passes.
[[gnu::noinline]] double name_operand()
{
    std::string var_name = ts.take_name();
    Token next = ts.get();
    if (next.kind == '=') {
        double d = expression();
        set_value(std::move(var_name), d);
        return d;
    }
    ts.unget(next);
    return get_value(std::move(var_name));
}

// primary = number | "(" expression ")" | "-" primary | name | name "=" expression
// (the assignment is right-associative: its right side is a whole expression)
double primary()
{
    if (nesting == max_nesting) error(nesting_too_deep);
    ++nesting;
    Token t = ts.get();
    double d;
    switch (t.kind) {
    // Laid out first: the unwinder reads a frame's layout up to the call
    // it passes, and a return placed before this one would add to it.
    case '(':
        [[likely]] d = expression();
        t = ts.get();
        if (t.kind != ')') error(paren_expected);
        break;
    case '-': d = -primary(); break;
    case number: d = t.value; break;
    case name: d = name_operand(); break;
    default: error(primary_expected);
    }
    --nesting;
    assert(nesting >= 0);
    return d;
}

// declaration = ("let" | "const") name "=" expression
// Not merged into the loop: the fewer ways to raise an error the loop's
// frame holds, the shorter the unwinder's search of it for each error.
[[gnu::noinline]] double declaration(Token k)
{
    Token t = ts.get();
    if (t.kind != name) error(name_expected);
    std::string var_name = ts.take_name();
    check_undeclared(var_name); // before the rest is read
    Token t2 = ts.get();
    if (t2.kind != '=') error("= missing in declaration of ", std::move(var_name));
    double d = expression();
    define_name(std::move(var_name), d, k.kind == let);
    return d;
}

} // namespace

const std::size_t deepest_nesting_stack = deepest_nesting * stack_per_level + base_stack;
const std::size_t statement_stack = stack_per_level + base_stack;

// A preview's statements get 64 KiB: about 230 levels in optimised builds.
const std::size_t preview_nesting_stack = 64 << 10;

Preview_nesting::Preview_nesting() : saved_nesting{nesting}, saved_max{max_nesting}
{
    max_nesting = static_cast<int>((preview_nesting_stack - base_stack) / stack_per_level);
}

Preview_nesting::~Preview_nesting()
{
    nesting = saved_nesting;
    max_nesting = saved_max;
}

bool Preview_nesting::at_bound() const { return nesting == max_nesting; }

bool fit_nesting(std::size_t stack)
{
    std::size_t levels = stack > base_stack ? (stack - base_stack) / stack_per_level : 0;
    max_nesting = static_cast<int>(std::min<std::size_t>(levels, deepest_nesting));
    return max_nesting > 0;
}

// Inlined into the loop (see grammar.h).
double statement()
{
    nesting = 0;
    Token t = ts.get();
    switch (t.kind) {
    case let:
    case con: return declaration(t);
    default: ts.unget(t); return expression();
    }
}

#include "grammar.h"

#include "support.h"
#include "variables.h"

Token_stream ts;

namespace {

// Every '(', unary minus and assignment nests one more call of primary;
// bounding the active calls keeps hostile input from overflowing the stack.
constexpr int max_nesting = 1000;
int nesting = 0;

// The stack that one level of nesting takes, measured as the worst of
// parentheses, unary minus and assignment: up to 660 bytes in optimised
// builds, 950 unoptimised and 2,600 under the sanitizers. Twice that, and
// room for the calls around the grammar and for the error path.
#if defined(CALC_SANITIZED)
constexpr std::size_t stack_per_level = 5200;
#elif defined(__OPTIMIZE__)
constexpr std::size_t stack_per_level = 1300;
#else
constexpr std::size_t stack_per_level = 1900;
#endif

class Nesting_guard {
public:
    Nesting_guard()
    {
        if (nesting == max_nesting) error("nesting too deep");
        ++nesting;
    }
    ~Nesting_guard() { --nesting; }
    Nesting_guard(const Nesting_guard&) = delete;
    Nesting_guard& operator=(const Nesting_guard&) = delete;
};

// A name on its own is read; a name followed by '=' is assigned the value
// of the whole expression after it.
double name_operand(const Token& t)
{
    Token next = ts.get();
    if (next.kind == '=') {
        double d = expression();
        set_value(t.name, d);
        return d;
    }
    ts.unget(next);
    return get_value(t.name);
}

} // namespace

const std::size_t deepest_nesting_stack = max_nesting * stack_per_level + (64 << 10);

double statement()
{
    Token t = ts.get();
    switch (t.kind) {
    case let:
    case con: return declaration(t);
    default: ts.unget(t); return expression();
    }
}

double expression()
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

double term()
{
    double left = primary();
    while (true) {
        Token t = ts.get();
        switch (t.kind) {
        case '*': left *= primary(); break;
        case '/': {
            double d = primary();
            if (d == 0) error("divide by zero");
            left /= d;
            break;
        }
        default: ts.unget(t); return left;
        }
    }
}

double primary()
{
    Nesting_guard guard;
    Token t = ts.get();
    switch (t.kind) {
    case '(': {
        double d = expression();
        t = ts.get();
        if (t.kind != ')') error("')' expected");
        return d;
    }
    case '-': return -primary();
    case number: return t.value;
    case name: return name_operand(t);
    default: error("primary expected");
    }
}

double declaration(Token k)
{
    Token t = ts.get();
    if (t.kind != name) error("name expected in declaration");
    std::string var_name = t.name;
    if (is_declared(var_name)) error(var_name, " declared twice");
    Token t2 = ts.get();
    if (t2.kind != '=') error("= missing in declaration of ", var_name);
    double d = expression();
    define_name(var_name, d, k.kind == let);
    return d;
}

#include "driver.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "console.h"
#include "grammar.h"
#include "numeral.h"
#include "support.h"
#include "variables.h"

namespace {

// "= ", the value as an output stream writes a double by default (six
// significant digits, as printf's %g) and a line end, sent at once.
void write_result(double value)
{
    char line[32];
    char* p = std::copy(result.begin(), result.end(), line);
    p = format_double(p, std::end(line) - 1, value);
    *p++ = '\n';
    write_out({line, static_cast<std::size_t>(p - line)}, true);
}

// Skips empty statements and holds back the first token of the next one;
// false when 'Q' stands there instead.
bool statement_follows()
{
    Token t = ts.get();
    while (t.kind == print) t = ts.get();
    if (t.kind == quit) return false;
    ts.unget(t);
    awaiting(Awaited::rest);
    return true;
}

// The rest of a statement that failed is thrown away, up to and including
// its ';'.
void clean_up_mess() { ts.ignore(print); }

// A frame of its own: the handlers of what escapes it, merged into the
// loop's frame, would lengthen the unwinder's search of it at each error.
[[gnu::noinline]] void calculate()
{
    // Output that can no longer be delivered ends the session, as the end
    // of input would: nothing more is read or evaluated.
    while (std::cout) {
        try {
            try {
                awaiting(Awaited::statement);
                if (!statement_follows()) return;
                write_result(statement());
            } catch (std::runtime_error& e) {
                write_message(e.what(), true); // after the copy that error wrote
                awaiting(Awaited::rest);
                clean_up_mess();
            }
        } catch (const Line_dropped&) {
            // Ctrl-C at the terminal: the statement being typed is gone
            // unread; a new one begins.
        }
    }
}

// A failure that escapes the loop ends the session with `status`: the rest
// of its statement is thrown away as after any error, so that whoever reads
// the input next starts after it, unless Ctrl-C drops it first.
int ended(int status)
{
    try {
        clean_up_mess();
    } catch (const Line_dropped&) {
    }
    return status;
}

// The loop and what escapes it: 0, or 1 or 2 for a failure that ended it.
int run_session()
{
    try {
        calculate();
    } catch (std::exception& e) {
        return ended(report_exception(e.what()));
    } catch (...) {
        std::cerr << "exception\n";
        return ended(2);
    }
    return 0;
}

} // namespace

int report_exception(const char* what)
{
    std::cerr << "exception: " << what << std::endl;
    return 1;
}

std::vector<std::string> completion_words()
{
    std::vector<std::string> words{declkey, constkey};
    for (const Variable& v : names) words.push_back(v.name);
    return words;
}

int run_calculator()
{
    int status = run_session();
    // Input or output that failed is a failure, not success, whatever the
    // loop did with it; so are messages that could not be written, for
    // which the status is the only channel left.
    bool read_failed = input_failed();
    bool write_failed = !std::cout.flush();
    if (read_failed) std::cerr << "read error" << std::endl;
    if (write_failed) std::cerr << "write error" << std::endl;
    bool errors_lost = !std::cerr.flush();
    return status == 0 && (read_failed || write_failed || errors_lost) ? 1 : status;
}

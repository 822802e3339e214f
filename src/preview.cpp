#include "preview.h"

#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "char_class.h"
#include "grammar.h"
#include "numeral.h"
#include "token.h"
#include "variables.h"

namespace {

// The longest text that a preview evaluates, the earlier lines of the
// statement included: the time it takes grows with the text.
constexpr std::size_t longest_preview = 4096;

// Where the statement in progress began: the token stream as it found it,
// which may hold back the token that the statement begins with, and the
// text read since.
struct Statement_start {
    Token_stream tokens;
    std::string text;
    bool lost = false; // too long, or memory ran out for it: no preview
};
Statement_start statement_start;

// A text as the input that the token stream reads.
class Text_input : public std::streambuf {
public:
    explicit Text_input(std::string& text)
    {
        setg(text.data(), text.data(), text.data() + text.size());
    }
    std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// For its lifetime the grammar reads `text` with the token stream
// `tokens` in place of its own, nests no deeper than a preview may, and
// the standard streams have no buffer to write to: nothing goes out. All of
// it is put back at its end.
class Silenced {
public:
    Silenced(Text_input& text, Token_stream& tokens)
        : in_state{std::cin.rdstate()}, out_state{std::cout.rdstate()},
          err_state{std::cerr.rdstate()}, in{std::cin.rdbuf(&text)}, out{std::cout.rdbuf(nullptr)},
          err{std::cerr.rdbuf(nullptr)}, held{tokens}
    {
        std::swap(ts, held);
    }
    ~Silenced()
    {
        std::swap(ts, held);
        std::cin.rdbuf(in);
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::cin.clear(in_state);
        std::cout.clear(out_state);
        std::cerr.clear(err_state);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

    void read(Text_input& text) { std::cin.rdbuf(&text); }
    const Preview_nesting& nesting() const { return bound; }

private:
    std::ios::iostate in_state, out_state, err_state;
    std::streambuf* in;
    std::streambuf* out;
    std::streambuf* err;
    Token_stream& held;
    Preview_nesting bound;
};

// The table with the preview's changes kept aside, dropped at its end.
class Set_aside {
public:
    Set_aside() : on{set_aside()} {}
    ~Set_aside()
    {
        if (on) drop_aside();
    }
    Set_aside(const Set_aside&) = delete;
    Set_aside& operator=(const Set_aside&) = delete;
    bool known() const { return on; } // the table that the statement found

private:
    bool on;
};

// The loop as calculate runs it, over the text and silent, up to the
// statement that the ';' at the text's end (at `end`) ends: its value, or
// none where it fails, where a failure before it swallows the ';' or where
// 'Q' comes first. The text's place after each declaration goes into
// `declared_at`.
std::optional<double> run_to_end(const Text_input& in, std::size_t end,
                                 std::vector<std::size_t>& declared_at,
                                 const Preview_nesting& bound)
{
    while (true) {
        try {
            Token t = ts.get();
            while (t.kind == print) t = ts.get();
            if (t.kind == quit) return std::nullopt;
            ts.unget(t);
            std::size_t declared = names.size();
            double value = statement();
            if (names.size() != declared) declared_at.push_back(in.consumed());
            if (in.consumed() > end) return value;
        } catch (const std::runtime_error&) {
            // An error at the preview's own bound may be none once entered.
            if (bound.at_bound()) return std::nullopt;
            ts.ignore(print); // as clean_up_mess
        }
    }
}

constexpr std::size_t nowhere = std::string::npos;

// The marks of the line's stretches, from a scan of the whole text with the
// scanner itself, the statement's earlier lines included for the brackets
// they leave open.
class Marking {
public:
    Marking(const std::string& whole, std::size_t line_start, std::size_t cursor,
            std::size_t declared_before, const std::vector<std::size_t>& declared)
        : text{whole}, line_at{line_start}, table_size{declared_before}, declared_at{declared}
    {
        for (std::size_t at : {cursor - 1, cursor}) { // just before the cursor, then at it
            std::size_t p = line_start + at;
            if (at <= cursor && p < whole.size() - 1 && (whole[p] == '(' || whole[p] == ')')) {
                bracket = p;
                break;
            }
        }
    }

    std::vector<Span> scan(Text_input& in)
    {
        Token_stream scanner;
        const std::size_t end = text.size() - 1; // before the ';' that the preview adds
        char before = print;
        while (true) {
            std::size_t from = in.consumed();
            while (from < end && is_space(text[from])) ++from;
            if (from >= end) break;
            try {
                Token t = scanner.get();
                mark(t, from, in.consumed(), before == let || before == con ? before : print,
                     scanner);
                before = t.kind;
            } catch (const std::runtime_error&) {
                add(from, in.consumed(), Mark::bad_token);
                before = print;
            }
        }
        if (bracket != nowhere)
            remark(partner != nowhere ? partner : bracket,
                   partner != nowhere ? Mark::partner : Mark::unmatched);
        return std::move(spans);
    }

private:
    void mark(Token t, std::size_t from, std::size_t to, char declaring, Token_stream& scanner)
    {
        switch (t.kind) {
        case number: add(from, to, Mark::numeral); return;
        case name: add(from, to, name_mark(scanner.take_name(), to, declaring)); return;
        case let:
        case con:
        case quit: add(from, to, Mark::keyword); return;
        case '(': open.push_back(from); break;
        case ')':
            if (open.empty()) {
                add(from, to, Mark::unmatched);
                return;
            }
            if (open.back() == bracket) partner = from;
            if (from == bracket) partner = open.back();
            open.pop_back();
            break;
        case print: open.clear(); break;
        default: break;
        }
        add(from, to, Mark::operator_sign);
    }

    // A name declared where it stands: in the table before the preview, or
    // by a declaration that the preview made before the name's end.
    Mark name_mark(const std::string& word, std::size_t end, char declaring) const
    {
        if (declaring != print) return declaring == let ? Mark::variable : Mark::constant;
        std::size_t i = index_of(word);
        bool declared = i < table_size || (i < names.size() && declared_at[i - table_size] <= end);
        if (!declared) return Mark::unknown_name;
        return names[i].var ? Mark::variable : Mark::constant;
    }

    void add(std::size_t from, std::size_t to, Mark m)
    {
        if (to <= line_at) return;
        from = from < line_at ? 0 : from - line_at;
        to -= line_at;
        if (m == Mark::bad_token && !spans.empty() && spans.back().mark == m &&
            spans.back().end == from) {
            spans.back().end = to;
            return;
        }
        spans.push_back({from, to, m});
    }

    void remark(std::size_t at, Mark m)
    {
        if (at < line_at) return;
        for (Span& s : spans)
            if (s.begin == at - line_at) s.mark = m;
    }

    const std::string& text;
    std::size_t line_at;
    std::size_t table_size;
    const std::vector<std::size_t>& declared_at;
    std::size_t bracket = nowhere; // at or just before the cursor
    std::size_t partner = nowhere;
    std::vector<std::size_t> open; // the '(' not yet closed
    std::vector<Span> spans;
};

Line_meaning meaning(const std::string& line, std::size_t cursor)
{
    const Statement_start& start = statement_start;
    std::string text;
    if (!start.lost) text = start.text;
    const std::size_t line_at = text.size();
    text += line;
    text += print; // as if typed at the end
    const std::size_t end = text.size() - 1;
    bool whole = !start.lost && text.size() <= longest_preview;

    Token_stream tokens = start.tokens;
    Text_input in{text};
    Line_meaning meant;
    std::optional<double> value;
    std::vector<std::size_t> declared_at;
    Silenced silenced{in, tokens};
    std::size_t table_size = names.size();
    std::optional<Set_aside> aside;
    if (whole) {
        aside.emplace();
        if (aside->known()) value = run_to_end(in, end, declared_at, silenced.nesting());
    }
    Text_input scanned{text};
    silenced.read(scanned);
    meant.spans = Marking{text, line_at, cursor, table_size, declared_at}.scan(scanned);
    if (value) {
        char digits[32];
        char* digits_end = format_double(digits, std::end(digits), *value);
        meant.preview = result;
        meant.preview.append(digits, digits_end);
    }
    return meant;
}

} // namespace

void statement_begins()
{
    Statement_start& start = statement_start;
    statement_begins_changes();
    start.text.clear();
    try {
        start.tokens = ts;
        start.lost = false;
    } catch (const std::bad_alloc&) { // a name held back, and no memory to keep it
        start.lost = true;
    }
}

void statement_goes_on(std::string_view line)
{
    Statement_start& start = statement_start;
    if (start.lost) return;
    bool kept = start.text.size() + line.size() <= longest_preview;
    try {
        if (kept) start.text += line;
    } catch (const std::bad_alloc&) {
        kept = false;
    }
    if (kept) return;
    start.lost = true;
    std::string{}.swap(start.text);
}

Line_meaning line_meaning(const std::string& line, std::size_t cursor)
{
    try {
        return meaning(line, cursor);
    } catch (...) { // memory ran out: nothing is shown
        return {};
    }
}

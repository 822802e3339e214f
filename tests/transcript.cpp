/*
 * Checks a finished session's two outputs against each other without knowing its input. Standard
 * error is split into lines first, which must pair up as repeated known messages. Standard output
 * is then consumed from the front as prompts and results, and the counts from both are balanced at
 * the end. The first rule broken decides the text returned.
 */
#include "transcript.h"

#include <string_view>
#include <vector>

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p)
{
    // The size test comes first because the unsigned subtraction would wrap for a string shorter
    // than the suffix.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool known_message(std::string_view m)
{
    for (std::string_view fixed :
         {"Bad token", "Bad number", "primary expected", "')' expected", "divide by zero",
          "nesting too deep", "name expected in declaration"})
        if (m == fixed) return true;
    // The message must be longer than the fixed part, so one with an empty name is not accepted.
    for (std::string_view prefix :
         {"get: undefined name ", "set: undefined name ", "= missing in declaration of "})
        if (starts_with(m, prefix) && m.size() > prefix.size()) return true;
    for (std::string_view suffix : {" is a constant", " declared twice"})
        if (ends_with(m, suffix) && m.size() > suffix.size()) return true;
    return false;
}

// A value as the default double format writes it.
bool formatted_double(std::string_view v)
{
    if (v == "inf" || v == "-inf" || v == "nan" || v == "-nan") return true;
    if (v.empty()) return false;
    for (char c : v)
        if (std::string_view{"0123456789.e+-"}.find(c) == std::string_view::npos) return false;
    return true;
}

} // namespace

std::string check_transcript(const std::string& out, const std::string& err)
{
    std::vector<std::string_view> lines;
    // The views in `lines` point into `err`, so nothing is copied until a failure is reported.
    std::string_view rest = err;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return "standard error does not end with a line end";
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() % 2 != 0) return "odd number of message lines";
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        if (lines[i] != lines[i + 1]) return "message not repeated: " + std::string{lines[i]};
        if (!known_message(lines[i])) return "unknown message: " + std::string{lines[i]};
    }

    std::size_t prompts = 0, results = 0;
    // A result is accepted only straight after a prompt: this flag refuses two in a row, and the
    // count refuses one before the first prompt.
    bool after_result = false;
    std::string_view o = out;
    while (!o.empty()) {
        if (starts_with(o, "> ")) {
            ++prompts;
            after_result = false;
            o.remove_prefix(2);
        } else if (starts_with(o, "= ") && !after_result && prompts > results) {
            std::size_t end = o.find('\n');
            if (end == std::string_view::npos) return "result line without a line end";
            // In "= 7\n" the line end is at 3, so the value is the one character from position 2.
            if (!formatted_double(o.substr(2, end - 2)))
                return "not a value: " + std::string{o.substr(0, end)};
            ++results;
            after_result = true;
            o.remove_prefix(end + 1);
        } else {
            return "unexpected output at: " + std::string{o.substr(0, 40)};
        }
    }
    if (!ends_with(out, "> ")) return "standard output does not end with a prompt";
    // Each result or message accounts for one prompt, and the last prompt meets the end. "> = 7\n>
    // = 14\n> > " with one repeated message has 4 prompts: 2 results, 1 message and 1 for the end.
    if (prompts != results + lines.size() / 2 + 1)
        return "prompts do not match results and messages";
    return "";
}

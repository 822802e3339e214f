// Line editing at a terminal: the person at it edits each line, recalls
// earlier ones and completes names before the program reads the line. A
// build without the editing library has a stand-in that never starts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The words that Tab completes, asked for at each press.
using Completion_words = std::vector<std::string> (*)();

// What a stretch of the line is, for its colour.
enum class Mark : unsigned char {
    numeral,
    variable,
    constant,
    unknown_name, // not declared where it stands: "undefined name" once run
    keyword,      // let, const, Q
    operator_sign,
    bad_token, // no token, or a numeral that is none
    unmatched, // a bracket without its partner
    partner,   // the partner of the bracket at or just before the cursor
};

// The bytes [begin, end) of the line.
struct Span {
    std::size_t begin;
    std::size_t end;
    Mark mark;
};

// What the line being edited means, as the program would meet it: the
// result line (without its line end) that typing ';' at its end would
// print for the statement being typed, empty where it would print none, and
// its marked stretches, in order.
struct Line_meaning {
    std::string preview;
    std::vector<Span> spans;
};

// Asked with the line's bytes and the cursor's place among them, each time
// the line is drawn; it changes nothing, reads nothing and writes nothing.
using Meaning_of_line = Line_meaning (*)(const std::string& line, std::size_t cursor);

// The stack that editing takes below the callers of start_line_editor and
// read_edited_line, reading the terminal's description included.
extern const std::size_t line_editor_stack;

// Starts editing when standard input and output are both terminals and TERM
// names one that the editor can drive; false, with nothing changed, where
// it cannot. Only LC_CTYPE is taken from the user's locale, for the editor.
bool start_line_editor(Completion_words words, Meaning_of_line meaning);

// Where editing would start but start-up could not secure `wanted` bytes
// of stack for it, says why on standard error, in one line; elsewhere (a
// pipe, a file, TERM=dumb, a build without editing) nothing.
void say_no_stack_for_line_editor(std::size_t wanted);

// Puts the terminal back as it was; nothing when editing never started.
void stop_line_editor();

enum class Line_read {
    line,          // a line, with its line end
    end,           // Ctrl-D on an empty line
    dropped,       // Ctrl-C: the line is thrown away unread
    failed,        // the terminal could not be read
    out_of_memory, // the editor could not hold the whole line: memory ran out
    faulted,       // the editing library faulted otherwise; the terminal is given back
};

// What ends a session on `faulted`, after "exception: " as every failure
// is reported; the module writes it so itself where it cannot return.
inline constexpr char library_fault[] = "the editing library faulted";

// Shows `prompt`, lets the person edit a line, and on `line` puts it into
// `text`, replacing what was there.
Line_read read_edited_line(const std::string& prompt, std::string& text);

// Tokens, the token stream and the calculator's fixed texts.
#pragma once

#include <string>
#include <utility>

// Kind codes of the tokens that are not a single operator character.
constexpr char let = 'L';
constexpr char quit = 'Q';
constexpr char print = ';';
constexpr char number = '8';
constexpr char name = 'a';
constexpr char con = 'C';

extern const std::string declkey;
extern const std::string constkey;
extern const std::string prompt;
extern const std::string result;

class Token {
public:
    char kind;
    double value;
    std::string name;

    explicit Token(char ch) : kind{ch}, value{0} {}
    Token(char ch, double val) : kind{ch}, value{val} {}
    Token(char ch, std::string n) : kind{ch}, value{0}, name{std::move(n)} {}
};

// Reads tokens from standard input on demand and holds back at most one.
class Token_stream {
public:
    Token_stream() : full{false}, buffer{0} {}
    Token get()
    {
        if (!full) return read();
        full = false;
        // A name is handed over, not copied: it may be huge. Most tokens
        // have none, and copying an empty string costs less than moving it.
        if (buffer.name.empty()) return buffer;
        return std::move(buffer);
    }
    void unget(Token t)
    {
        buffer = std::move(t);
        full = true;
    }
    void ignore(char c); // discard input up to and including the next c

private:
    Token read(); // the next token from the input
    bool full;
    Token buffer;
};

// Tokens, the token stream and the calculator's fixed texts.
#pragma once

#include <cassert>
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
extern const std::string result;

// A token's kind and a number's value. The word of a name token is held by
// the stream that read it: a name may be huge, and a token that owns
// nothing costs nothing to copy or to drop while an error passes.
class Token {
public:
    char kind;
    double value;

    explicit Token(char ch) : kind{ch}, value{0} {}
    Token(char ch, double val) : kind{ch}, value{val} {}
};

// Reads tokens from standard input on demand and holds back at most one.
class Token_stream {
public:
    Token_stream() : full{false}, buffer{0} {}
    Token get()
    {
        if (!full) return read();
        full = false;
        return buffer;
    }
    void unget(Token t)
    {
        assert(!full); // the grammar looks one token ahead, no further
        buffer = t;
        full = true;
    }
    void ignore(char c); // discard input up to and including the next c
    // The name of the name token got last, handed over: the stream keeps it
    // until then, and until the next word is read.
    std::string take_name() { return std::exchange(word, std::string{}); }

private:
    Token read(); // the next token from the input
    bool full;
    Token buffer;
    std::string word; // of the last name token read
};

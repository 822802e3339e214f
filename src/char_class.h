// The characters of the language's words, numerals and white space, for the
// scanner, the numeral reader, the preview and the line editor alike (Tab
// and the word keys must agree with the scanner). The C locale's, whatever the user's: the language
// does not change with the locale.
#pragma once

// What the scanner skips between tokens: the C locale's white space.
inline bool is_blank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
inline bool is_letter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
inline bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }
// After its first letter a name goes on with letters, digits and '_'.
inline bool continues_word(int ch) { return is_letter(ch) || is_digit(ch) || ch == '_'; }
// The white space between tokens.
inline bool is_space(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

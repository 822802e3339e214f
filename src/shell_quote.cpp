#include "shell_quote.h"

#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <string>

namespace {

// One character of the text as the locale reads it, in `size` bytes: a
// byte that starts none is one of its own, and one cut short at the end
// runs to the end.
struct Character {
    std::size_t size;
    bool printable;
};

Character next_character(std::string_view rest)
{
    std::mbstate_t state{};
    wchar_t c = 0;
    std::size_t n = std::mbrtowc(&c, rest.data(), rest.size(), &state);
    if (n == static_cast<std::size_t>(-2)) return {rest.size(), false};
    if (n == static_cast<std::size_t>(-1) || n == 0) return {1, false};
    return {n, std::iswprint(static_cast<wint_t>(c)) != 0};
}

// The quoted text so far, and whether it is inside $'...' now.
struct Quoted {
    std::string text = "'";
    bool escaping = false;
};

void add_plain(Quoted& q, std::string_view bytes)
{
    if (q.escaping) q.text += "''"; // out of $'...', into '...' again
    q.escaping = false;
    q.text += bytes;
}

// ' ends either kind of quotes, and starts '...' again after its own.
void add_single_quote(Quoted& q)
{
    q.text += "'\\''";
    q.escaping = false;
}

char escape_letter(unsigned char byte)
{
    switch (byte) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
    }
}

void add_escaped(Quoted& q, unsigned char byte)
{
    if (!q.escaping) q.text += "'$'";
    q.escaping = true;
    q.text += '\\';
    if (char letter = escape_letter(byte)) {
        q.text += letter;
        return;
    }
    for (int shift : {6, 3, 0}) q.text += static_cast<char>('0' + ((byte >> shift) & 7));
}

// Whether a printable character of one byte means nothing to a shell in
// double quotes either: letters, digits, ' and a few signs; # and ~ only
// first. Any other printable character of the locale's is taken as a letter.
bool plain_in_double_quotes(char c, std::size_t at)
{
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char sign : std::string_view{" %+,-./:@]_'"})
        if (c == sign) return true;
    return at == 0 && (c == '#' || c == '~');
}

} // namespace

std::string shell_quoted(std::string_view text)
{
    Quoted q;
    bool quote_seen = false;
    bool double_quotes_do = true;
    for (std::size_t at = 0; at < text.size();) {
        Character c = next_character(text.substr(at));
        std::string_view bytes = text.substr(at, c.size);
        if (!c.printable) {
            for (char byte : bytes) add_escaped(q, static_cast<unsigned char>(byte));
        } else if (bytes == "'") {
            add_single_quote(q);
        } else {
            add_plain(q, bytes);
        }
        quote_seen = quote_seen || bytes == "'";
        double_quotes_do =
            double_quotes_do && c.printable && (c.size > 1 || plain_in_double_quotes(bytes[0], at));
        at += c.size;
    }
    if (quote_seen && double_quotes_do) return '"' + std::string{text} + '"';
    q.text += '\'';
    return q.text;
}

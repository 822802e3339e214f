// The text of a number both ways, exactly as the standard streams read and
// write a double, without their cost or their hidden allocations.
#pragma once

#include <optional>
#include <streambuf>

// Reads the rest of a numeral whose first character, a digit or '.', has
// already been taken from `in`. It takes exactly the characters that the
// stream's extraction of a double takes and leaves the one that ends the
// numeral in `in`. Empty when they are no number or one too large for a double.
std::optional<double> read_numeral(std::streambuf& in, char first);

// Writes v as an output stream writes a double by default (as printf's
// "%.6g") into [first, last), which must hold at least 16 characters, and
// returns the end of the text.
char* format_double(char* first, char* last, double v);

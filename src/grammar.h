// The statement grammar, evaluated while it is parsed.
#pragma once

#include <cstddef>

#include "token.h"

extern Token_stream ts;

// The most stack that the deepest nesting the rules allow can take, and
// that a statement without nesting (one level) takes.
extern const std::size_t deepest_nesting_stack;
extern const std::size_t statement_stack;
// Bounds the nesting to what `stack` bytes below the caller can hold; false
// where they cannot hold even a statement without nesting.
bool fit_nesting(std::size_t stack);

// statement = declaration | expression
// Inlined into the loop, in whose frame an error in a statement is then
// thrown and caught: each frame that the unwinder passes costs more than the
// rest of the error. The definition is in grammar.cpp, which the build
// compiles in one unit with the loop (driver.cpp); a unit that calls it
// without the definition before it does not compile ("function body not
// available").
[[gnu::always_inline]] inline double statement();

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
// compiles in one unit with the loop (driver.cpp) and the preview
// (preview.cpp); a unit that calls it without the definition before it does
// not compile ("function body not available").
[[gnu::always_inline]] inline double statement();

// The stack that a preview's statements take at most, below the editor's.
extern const std::size_t preview_nesting_stack;

// While one lives, statements nest no deeper than a preview's stack allows;
// the count of the statement in progress, below which the preview runs, is
// put back after.
class Preview_nesting {
public:
    Preview_nesting();
    ~Preview_nesting();
    Preview_nesting(const Preview_nesting&) = delete;
    Preview_nesting& operator=(const Preview_nesting&) = delete;
    // Whether the last error may have come from the preview's bound rather
    // than from the statement: the nesting stood at it.
    bool at_bound() const;

private:
    int saved_nesting;
    int saved_max;
};

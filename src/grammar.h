// The statement grammar, evaluated while it is parsed.
#pragma once

#include <cstddef>

#include "token.h"

extern Token_stream ts;

// The most stack that the deepest nesting the rules allow can take.
extern const std::size_t deepest_nesting_stack;
// Bounds the nesting to what `stack` bytes below the caller can hold.
void fit_nesting(std::size_t stack);

double statement();

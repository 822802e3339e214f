// The statement grammar, evaluated while it is parsed.
#pragma once

#include "token.h"

extern Token_stream ts;

double statement();
double expression();
double term();
double primary();
double declaration(Token k);

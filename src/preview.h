// The preview at a terminal: the line being edited evaluated as the loop
// would meet it once entered, with nothing changed, and its stretches marked
// for their colours.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "editing/editing.h"

// The statement in progress is followed from its start as the console reads
// the lines: it begins where the loop awaits one, and goes on past each line
// that the console has read whole (from where it began, on the line where
// it did).
void statement_begins();
void statement_goes_on(std::string_view line);

// What `line` means after the lines of the statement in progress, with the
// cursor `cursor` bytes into it (see Line_meaning). Nothing is read,
// written or changed: the streams, the token stream, the nesting and the
// table are as they were after it. A statement nested deeper than the
// preview's stack allows, a text longer than a preview takes and memory
// that runs out give no preview.
Line_meaning line_meaning(const std::string& line, std::size_t cursor);

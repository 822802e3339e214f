// The error path made ready at start, while the stack and the address space
// still have room for what it takes.
#pragma once

// Where the C++ runtime could not have its emergency buffer for exceptions
// before main, an exception thrown once memory runs out would end the
// process: false then, and memory is to be taken as exhausted. Otherwise
// throws and catches once, so that the unwinder is bound and has read its
// tables before a throw meets a small stack deep in a statement.
bool prepare_error_path();

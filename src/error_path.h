// The error path made ready at start, while the stack and the address space
// still have room for what it takes.
#pragma once

// False where the C++ runtime could not have its emergency buffer for
// exceptions before main: an exception thrown once memory runs out would
// then end the process, and memory is to be taken as exhausted already.
bool room_for_exceptions();

// Throws and catches once, so that the unwinder is bound and has read its
// tables before a throw meets a small stack deep in a statement.
void rehearse_throw();

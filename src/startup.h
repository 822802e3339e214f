// Start-up in one place: what the session needs, secured before it begins,
// while the stack and the address space still have room for it. The stack
// it takes at most is the deepest nesting, with the editor's share beside
// it (the editor's own and the preview's below it); this is the one place
// that adds them.
#pragma once

struct Secured {
    // False where the C++ runtime could not have its emergency buffer for
    // exceptions before main: an exception thrown once memory runs out
    // would then end the process, so memory is taken as exhausted already
    // and no session begins.
    bool memory = false;
    // Whether the stack secured holds a statement without nesting: where it
    // does not, start-up has said so, and no session begins.
    bool statements = false;
    // Whether the stack secured holds the editor's share beside the deepest
    // nesting; where it does not, the editor is not started.
    bool editor_room = false;
};

// Secures the memory for exceptions and the stack, and bounds the nesting
// to what the stack holds, with the editor's share beside it where it has
// one; says on standard error why a session cannot begin, or why editing
// is off.
Secured secure_session();

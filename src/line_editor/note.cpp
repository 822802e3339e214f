// The note that names this file as the calculator's line editor module, of
// this version, for the loader to read before it loads the file. Aligned as
// a note is, not as the compiler would align an object of its size.
#include "editing/module_interface.h"

[[gnu::section(".note.calculator"), gnu::used]] alignas(4) const Line_editor_note line_editor_note;

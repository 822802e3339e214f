// The line editor as a module of its own, which the program loads at a
// terminal only: a pipe or a file never pays for the editing library's
// loading. Shared by the module and the program's loader, no one else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/uio.h>

#include "editing/editing.h"

// The one line that says why editing is off, on standard error in one
// write, before the first prompt; the loader's and the module's alike.
inline void say_editing_off(std::string_view why)
{
    constexpr std::string_view head = "line editing off: ";
    iovec parts[] = {{const_cast<char*>(head.data()), head.size()},
                     {const_cast<char*>(why.data()), why.size()},
                     {const_cast<char*>("\n"), 1}};
    if (::writev(2, parts, 3) < 0) return; // nothing else to tell
}

// Changed whenever the entry below changes: the loader starts no module
// built for another.
constexpr unsigned line_editor_version = 3;

// The module names itself, and its version, in a note of its own (an ELF
// note, which the file's program headers point to): the loader reads it
// from the file before it loads it, since loading a shared object runs its
// code. Laid out as a note is, its name padded to four bytes.
struct Line_editor_note {
    std::uint32_t name_size = sizeof "calculator";
    std::uint32_t version_size = sizeof(std::uint32_t);
    std::uint32_t type = 1;
    char name[12] = "calculator";
    std::uint32_t version = line_editor_version;
    bool operator==(const Line_editor_note&) const = default;
};

// The module's one exported name; its functions do what those of
// editing.h say, once the loader has found a terminal.
struct Line_editor_entry {
    unsigned version;
    bool (*start)(Completion_words words, Meaning_of_line meaning);
    void (*stop)();
    Line_read (*read)(const std::string& prompt, std::string& text);
};

extern "C" [[gnu::visibility("default")]] const Line_editor_entry calculator_line_editor;

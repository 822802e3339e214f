// Loads the line editor module when there is a terminal to edit on.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "line_editor_module.h"

namespace {

const Line_editor_entry* editor = nullptr;

// The module's file, beside the program in the build folder, and in
// lib/calculator beside bin once installed (as the install rules put it).
constexpr const char* line_editor_file = "line_editor.so";
constexpr const char* installed_line_editor_folder = "../lib/calculator/";

bool usable_terminal()
{
    const char* term = std::getenv("TERM");
    return ::isatty(0) && ::isatty(1) && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

// The folder of the running program, with its final '/'.
std::string program_folder()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || n == sizeof path) return {};
    std::string folder(path, static_cast<std::size_t>(n));
    return folder.substr(0, folder.rfind('/') + 1);
}

const Line_editor_entry* load()
{
    std::string folder = program_folder();
    if (folder.empty()) return nullptr;
    for (std::string place : {folder, folder + installed_line_editor_folder}) {
        void* module = ::dlopen((place + line_editor_file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) continue;
        if (void* entry = ::dlsym(module, "calculator_line_editor"))
            return static_cast<const Line_editor_entry*>(entry);
        ::dlclose(module);
    }
    return nullptr;
}

} // namespace

bool start_line_editor(Completion_words words)
{
    if (!usable_terminal()) return false;
    editor = load();
    if (editor != nullptr && editor->start(words)) return true;
    editor = nullptr;
    return false;
}

void stop_line_editor()
{
    if (editor != nullptr) editor->stop();
    editor = nullptr;
}

Line_read read_edited_line(const std::string& prompt, std::string& text)
{
    return editor->read(prompt, text);
}

// Loads the line editor module when there is a terminal to edit on: from
// the one place the build put it, only a file that no one but root and the
// program's owner can have put there, and only where the stack and the
// address space have room for the editor.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_editor_module.h"
#include "stack.h"

namespace {

const Line_editor_entry* editor = nullptr;
void* module = nullptr;

// The module's path from the program's folder, which the build sets: the
// module beside the program in the build folder, in the library folder
// once installed.
constexpr const char* module_place = CALC_LINE_EDITOR_MODULE;

// The address space that loading the module and starting the editor take
// at their peak (measured: 2 MiB, the libraries' mappings and the reading
// of the terminal's description), and half as much again.
constexpr std::size_t line_editor_space = 3 << 20;

bool usable_terminal()
{
    const char* term = std::getenv("TERM");
    return ::isatty(0) && ::isatty(1) && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

// Owned by root or by whoever owns the program, and writable by no one else.
bool trusted(const struct stat& s, uid_t owner)
{
    return (s.st_uid == 0 || s.st_uid == owner) && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder as above, or one that others may write but whose sticky bit, as
// /tmp's, keeps them from removing or renaming what they do not own: the
// walk then checks the owner of the next step down.
bool trusted_folder(const struct stat& s, uid_t owner)
{
    return trusted(s, owner) ||
           ((s.st_uid == 0 || s.st_uid == owner) && (s.st_mode & S_ISVTX) != 0);
}

// The module's folder, opened by walking down from the root, each folder
// checked on the way and none of them a symbolic link; -1 where one fails.
int open_trusted_folder(const char* folder, uid_t owner)
{
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    char name[NAME_MAX + 1];
    for (const char* p = folder;;) {
        struct stat s;
        if (fd < 0 || ::fstat(fd, &s) != 0 || !trusted_folder(s, owner)) break;
        while (*p == '/') ++p;
        std::size_t n = 0;
        while (p[n] != '\0' && p[n] != '/') ++n;
        if (n == 0) return fd;
        if (n > NAME_MAX) break;
        std::memcpy(name, p, n);
        name[n] = '\0';
        p += n;
        int next = ::openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// Whether the file holds everything its own headers say it holds: a file
// cut short would fault when the loader touches what is missing.
bool whole_module(int fd, off_t size)
{
    ElfW(Ehdr) header;
    if (::pread(fd, &header, sizeof header, 0) != sizeof header ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    auto ends_within = [size](std::uint64_t start, std::uint64_t length) {
        return start <= static_cast<std::uint64_t>(size) &&
               length <= static_cast<std::uint64_t>(size) - start;
    };
    if (!ends_within(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize) ||
        !ends_within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize))
        return false;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
        if (::pread(fd, &segment, sizeof segment, at) != sizeof segment ||
            !ends_within(segment.p_offset, segment.p_filesz))
            return false;
    }
    return true;
}

enum class Found { nothing, refused, loaded };

// Just past the last '/' of path.
const char* last_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

// Whether anything of that name is there, a dangling link included.
bool exists(const char* path)
{
    int fd = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Loads the module open on `fd` through the descriptor, so that what is
// loaded is the file that was checked, and takes its entry if it is of
// this version.
Found load_descriptor(int fd)
{
    char by_descriptor[32] = "/proc/self/fd/";
    char* digits = by_descriptor + std::strlen(by_descriptor);
    *std::to_chars(digits, std::end(by_descriptor) - 1, fd).ptr = '\0';
    module = ::dlopen(by_descriptor, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return Found::refused;
    const auto* entry =
        static_cast<const Line_editor_entry*>(::dlsym(module, "calculator_line_editor"));
    if (entry == nullptr || entry->version != line_editor_version) {
        ::dlclose(module);
        module = nullptr;
        return Found::refused;
    }
    editor = entry;
    return Found::loaded;
}

// Opens the module at `path`, checks it and the folders above it, and loads
// it where they are fit.
Found load_checked(const char* path, uid_t owner)
{
    char folder[PATH_MAX];
    const char* name = last_name(path);
    auto length = static_cast<std::size_t>(name - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    char real_folder[PATH_MAX];
    if (::realpath(folder, real_folder) == nullptr) return Found::nothing;
    int dir = open_trusted_folder(real_folder, owner);
    if (dir < 0) return exists(path) ? Found::refused : Found::nothing;
    // Not blocking: a FIFO in its place opens at once, and is then refused.
    int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return errno == ENOENT ? Found::nothing : Found::refused;
    struct stat s;
    bool fit = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && trusted(s, owner) &&
               whole_module(fd, s.st_size);
    Found found = fit ? load_descriptor(fd) : Found::refused;
    ::close(fd);
    return found;
}

// One line on standard error, before the first prompt.
void say_refused(const char* path)
{
    char line[PATH_MAX + 64];
    char* p = line;
    for (const char* part : {"line editing off: ", path, " refused\n"}) {
        std::size_t n = std::strlen(part);
        std::memcpy(p, part, n);
        p += n;
    }
    if (::write(2, line, static_cast<std::size_t>(p - line)) < 0) return; // nothing else to tell
}

// The one place where the build put the module, from the program's own
// file; a module found there but refused is said so, once.
bool load()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    int program = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    struct stat s;
    bool known = program >= 0 && ::fstat(program, &s) == 0;
    if (program >= 0) ::close(program);
    if (!known || n <= 0 || static_cast<std::size_t>(n) == sizeof path) return false;
    path[n] = '\0';
    char* folder_end = path + (last_name(path) - path);
    std::size_t place = std::strlen(module_place);
    if (place >= sizeof path - static_cast<std::size_t>(folder_end - path)) return false;
    std::memcpy(folder_end, module_place, place + 1);
    Found found = load_checked(path, s.st_uid);
    if (found == Found::refused) say_refused(path);
    return found == Found::loaded;
}

} // namespace

// The editor's start, which reads the terminal's description (measured:
// 104 KiB; a line read takes less than 4 KiB), and half as much again.
const std::size_t line_editor_stack = 160 << 10;

bool start_line_editor(Completion_words words)
{
    if (!usable_terminal() || !address_space_has_room(line_editor_space) || !load()) return false;
    if (editor->start(words)) return true;
    ::dlclose(module);
    module = nullptr;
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

// Loads the line editor module when there is a terminal to edit on: from
// the one place the build put it, only a file that no one but root and the
// program's owner can have put there and whose note names it the module,
// and only where the stack and the address space have room for the editor.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <link.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editing/module_interface.h"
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

// Why editing is off, put together in static storage (it is said once)
// and cut short where a part would not fit.
class Off_line {
public:
    void restart() { size = 0; }
    Off_line& operator<<(std::string_view part)
    {
        std::size_t n = std::min(part.size(), sizeof text - size);
        std::memcpy(text + size, part.data(), n);
        size += n;
        return *this;
    }
    void say() { say_editing_off({text, size}); }

private:
    char text[3 * PATH_MAX];
    std::size_t size = 0;
};

Off_line& off_line()
{
    static Off_line line;
    return line;
}

bool by_root_or(const struct stat& s, uid_t owner) { return s.st_uid == 0 || s.st_uid == owner; }

bool writable_by_others(const struct stat& s) { return (s.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why a folder on the way down cannot hold what the program loads, or
// nullptr where it can: it belongs to root or to whoever owns the program,
// and no one else may write it, unless its sticky bit, as /tmp's, keeps
// them from removing or renaming what they do not own (the walk then
// checks the owner of the next step down).
const char* unfit_folder(const struct stat& s, uid_t owner)
{
    if (!by_root_or(s, owner)) return " belongs to another user";
    if (writable_by_others(s) && (s.st_mode & S_ISVTX) == 0) return " is writable by others";
    return nullptr;
}

enum class Found { nothing, refused, loaded };

// Where the walk down to the module's folder has got: the folder open on
// `fd`, its path as the walk took it (links resolved), the names still to
// take, and, once it has stopped short, why.
struct Walk {
    int fd = -1;
    char walked[PATH_MAX] = "/";
    char rest[PATH_MAX] = "";
    int links = 0;
    Found stopped = Found::nothing;
};

// The kernel's own bound on the links one walk follows.
constexpr int most_links = 40;

// Stops the walk, with the line's reason: `what`, then `why`.
bool refuse(Walk& walk, std::string_view what, std::string_view why)
{
    if (walk.fd >= 0) ::close(walk.fd);
    walk.fd = -1;
    walk.stopped = Found::refused;
    off_line() << "refused: " << what << why;
    return false;
}

// The path of `name` in the walk's folder, into `below`; false where it
// is too long.
bool path_below(const Walk& walk, const char* name, char (&below)[PATH_MAX])
{
    std::size_t at = std::strlen(walk.walked);
    if (std::strcmp(name, "..") != 0) {
        const char* between = at == 1 ? "" : "/";
        return std::snprintf(below, sizeof below, "%s%s%s", walk.walked, between, name) <
               static_cast<int>(sizeof below);
    }
    while (at > 1 && walk.walked[at - 1] != '/') --at;
    std::size_t kept = at > 1 ? at - 1 : 1; // the root has no parent of its own
    std::memcpy(below, walk.walked, kept);
    below[kept] = '\0';
    return true;
}

// Puts the target of the link open on `link` before the rest of the walk,
// from the root where it is absolute.
bool follow(Walk& walk, int link, const char* below)
{
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(link, "", target, sizeof target);
    ::close(link);
    std::size_t rest = std::strlen(walk.rest);
    if (n <= 0 || static_cast<std::size_t>(n) + 1 + rest >= sizeof walk.rest)
        return refuse(walk, below, ": the link cannot be read");
    auto length = static_cast<std::size_t>(n);
    std::memmove(walk.rest + length + 1, walk.rest, rest + 1);
    std::memcpy(walk.rest, target, length);
    walk.rest[length] = '/';
    ++walk.links;
    if (target[0] != '/') return true;
    ::close(walk.fd);
    walk.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::strcpy(walk.walked, "/");
    return walk.fd >= 0 || refuse(walk, "/", ": cannot be opened");
}

// Moves the walk into `name` of the folder it is in: a folder, or a
// symbolic link that root or the program's owner made, followed from
// there. Nothing else is followed, so no one else can point the walk
// elsewhere; false where it stops.
bool step(Walk& walk, const char* name, uid_t owner)
{
    char below[PATH_MAX];
    if (!path_below(walk, name, below)) return refuse(walk, name, ": the name is too long");
    int next = ::openat(walk.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat s;
    if (next < 0 || ::fstat(next, &s) != 0) {
        int failure = errno;
        if (next >= 0) ::close(next);
        if (failure == ENOENT) {
            ::close(walk.fd);
            walk.fd = -1;
            return false; // nothing there: stopped with Found::nothing
        }
        refuse(walk, below, ": ");
        off_line() << std::strerror(failure);
        return false;
    }
    if (S_ISLNK(s.st_mode)) {
        if (!by_root_or(s, owner)) {
            ::close(next);
            return refuse(walk, below, " is a symbolic link of another user's");
        }
        if (walk.links == most_links) {
            ::close(next);
            return refuse(walk, below, ": too many symbolic links");
        }
        return follow(walk, next, below);
    }
    ::close(walk.fd);
    walk.fd = next;
    std::strcpy(walk.walked, below);
    if (!S_ISDIR(s.st_mode)) return refuse(walk, below, " is not a folder");
    if (const char* why = unfit_folder(s, owner)) return refuse(walk, below, why);
    return true;
}

// Opens `folder`, an absolute path, by walking down from the root, each
// folder checked on the way; true with the walk's descriptor open.
bool open_trusted_folder(Walk& walk, const char* folder, uid_t owner)
{
    walk.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat s;
    if (walk.fd < 0 || ::fstat(walk.fd, &s) != 0) return refuse(walk, "/", ": cannot be opened");
    if (const char* why = unfit_folder(s, owner)) return refuse(walk, "/", why);
    if (std::strlen(folder) >= sizeof walk.rest) return refuse(walk, folder, ": too long a path");
    std::strcpy(walk.rest, folder);
    for (;;) {
        char* p = walk.rest;
        while (*p == '/') ++p;
        std::size_t n = 0;
        while (p[n] != '\0' && p[n] != '/') ++n;
        if (n == 0) return true;
        if (n > NAME_MAX) return refuse(walk, std::string_view{p, n}, ": the name is too long");
        char name[NAME_MAX + 1];
        std::memcpy(name, p, n);
        name[n] = '\0';
        std::memmove(walk.rest, p + n, std::strlen(p + n) + 1);
        if (std::strcmp(name, ".") != 0 && !step(walk, name, owner)) return false;
    }
}

// Whether the file holds everything its own headers say it holds: a file
// cut short would fault when the loader touches what is missing.
const char* cut_short(int fd, off_t size)
{
    ElfW(Ehdr) header;
    if (::pread(fd, &header, sizeof header, 0) != sizeof header) return " is cut short";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return " is no module for this machine";
    auto ends_within = [size](std::uint64_t start, std::uint64_t length) {
        return start <= static_cast<std::uint64_t>(size) &&
               length <= static_cast<std::uint64_t>(size) - start;
    };
    if (!ends_within(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize) ||
        !ends_within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize))
        return " is cut short";
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        off_t at =
            static_cast<off_t>(header.e_phoff + static_cast<std::uint64_t>(i) * sizeof segment);
        if (::pread(fd, &segment, sizeof segment, at) != sizeof segment ||
            !ends_within(segment.p_offset, segment.p_filesz))
            return " is cut short";
    }
    return nullptr;
}

template <class T> bool read_at(int fd, T& into, std::uint64_t at)
{
    return ::pread(fd, &into, sizeof into, static_cast<off_t>(at)) == sizeof into;
}

// Why the file is not the module of this version by its own note, or
// nullptr where its note names it so.
// Who could have put a file in its place does not tell what the file is:
// where hard links are not protected, anyone can give root's files a name
// in a sticky folder, and the file's own constructors would run as root
// the moment it is loaded, before its entry could be looked at. The note
// is read from the open file, which is what is then loaded.
const char* not_the_module(int fd)
{
    ElfW(Ehdr) header;
    if (!read_at(fd, header, 0)) return " is cut short";
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!read_at(fd, segment, header.e_phoff + i * sizeof segment)) return " is cut short";
        if (segment.p_type != PT_NOTE) continue;
        std::uint64_t align = segment.p_align == 8 ? 8 : 4;
        auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
        std::uint64_t end = segment.p_offset + segment.p_filesz;
        for (std::uint64_t at = segment.p_offset; at + sizeof(ElfW(Nhdr)) <= end;) {
            ElfW(Nhdr) note;
            if (!read_at(fd, note, at)) return " is cut short";
            Line_editor_note found;
            if (at + sizeof found <= end && read_at(fd, found, at)) {
                Line_editor_note ours;
                ours.version = found.version; // any, to compare the rest
                if (found == ours)
                    return found.version == line_editor_version ? nullptr
                                                                : " is built for another version";
            }
            at += sizeof note + padded(note.n_namesz) + padded(note.n_descsz);
        }
    }
    return " is no line editor module";
}

// Why the module file open on `fd` is not to be loaded, or nullptr: it is
// a regular file of one name only, root's or the program's owner's,
// writable by no one else, whole, and the module by its own note. A second
// name, a hard link, could be anyone's way of putting a file there.
const char* unfit_module(int fd, uid_t owner)
{
    struct stat s;
    if (::fstat(fd, &s) != 0) return " cannot be read";
    if (!S_ISREG(s.st_mode)) return " is not a regular file";
    if (!by_root_or(s, owner)) return " belongs to another user";
    if (writable_by_others(s)) return " is writable by others";
    if (s.st_nlink != 1) return " has other names (hard links)";
    if (const char* why = cut_short(fd, s.st_size)) return why;
    return not_the_module(fd);
}

// Just past the last '/' of path.
const char* last_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

// Loads the module open on `fd` through the descriptor, so that what is
// loaded is the file that was checked, and takes its entry.
Found load_descriptor(int fd)
{
    char by_descriptor[32] = "/proc/self/fd/";
    char* digits = by_descriptor + std::strlen(by_descriptor);
    *std::to_chars(digits, std::end(by_descriptor) - 1, fd).ptr = '\0';
    module = ::dlopen(by_descriptor, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // The loader's own words, such as a library it needs that is not
        // installed, less the descriptor's name it starts with.
        std::string_view why = ::dlerror();
        std::size_t named = std::strlen(by_descriptor);
        if (why.substr(0, named) == by_descriptor && why.substr(named, 2) == ": ")
            why.remove_prefix(named + 2);
        off_line() << "refused: " << why;
        return Found::refused;
    }
    const auto* entry =
        static_cast<const Line_editor_entry*>(::dlsym(module, "calculator_line_editor"));
    if (entry == nullptr || entry->version != line_editor_version) {
        off_line() << (entry == nullptr ? "refused: it is no line editor module"
                                        : "refused: it is built for another version");
        ::dlclose(module);
        module = nullptr;
        return Found::refused;
    }
    editor = entry;
    return Found::loaded;
}

// Opens the module at `path`, checks it and the folders above it, and loads
// it where they are fit; where it is not loaded, the line says why.
Found load_checked(const char* path, uid_t owner)
{
    char folder[PATH_MAX];
    const char* name = last_name(path);
    auto length = static_cast<std::size_t>(name - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    off_line() << path << " ";
    Walk walk;
    if (!open_trusted_folder(walk, folder, owner)) return walk.stopped;
    // Not blocking: a FIFO in its place opens at once, and is then refused.
    int fd = ::openat(walk.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int opening = errno;
    ::close(walk.fd);
    if (fd < 0 && opening == ENOENT) return Found::nothing;
    if (fd < 0) {
        off_line() << (opening == ELOOP ? "refused: it is a symbolic link"
                                        : "refused: it cannot be read");
        return Found::refused;
    }
    const char* why = unfit_module(fd, owner);
    if (why != nullptr) off_line() << "refused: it" << why;
    Found found = why == nullptr ? load_descriptor(fd) : Found::refused;
    ::close(fd);
    return found;
}

// The program's folder, from the kernel, holds no symbolic link, and the
// build's place for the module climbs out of it with ".." only at its
// start: the path is cut down as written, for the walk and the line.
void drop_climbs(char* path)
{
    char* out = path;
    for (const char* p = path; *p != '\0';) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        auto n = static_cast<std::size_t>(end - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (out > path && *--out != '/') {
            }
        } else if (n > 0 && !(n == 1 && p[0] == '.')) {
            *out++ = '/';
            std::memmove(out, p, n);
            out += n;
        }
        p = end;
    }
    if (out == path) *out++ = '/';
    *out = '\0';
}

// The one place where the build put the module, from the program's own
// file; a module not there, or refused, is said so in one line.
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
    drop_climbs(path);
    Found found = load_checked(path, s.st_uid);
    if (found == Found::nothing) {
        off_line().restart();
        off_line() << "no module at " << path;
    }
    if (found != Found::loaded) off_line().say();
    return found == Found::loaded;
}

} // namespace

// The editor's start, which reads the terminal's description (measured:
// 104 KiB; a line read takes less than 4 KiB), and half as much again.
const std::size_t line_editor_stack = 160 << 10;

bool start_line_editor(Completion_words words, Meaning_of_line meaning)
{
    if (!usable_terminal()) return false;
    if (!address_space_has_room(line_editor_space)) {
        off_line() << "the address space (ulimit -v) has no room for loading the editor";
        off_line().say();
        return false;
    }
    if (!load()) return false;
    if (editor->start(words, meaning)) return true;
    ::dlclose(module);
    module = nullptr;
    editor = nullptr;
    return false;
}

void say_no_stack_for_line_editor(std::size_t wanted)
{
    if (!usable_terminal()) return;
    Stack_shortfall shortfall = stack_shortfall(wanted);
    char figures[96];
    if (shortfall.hard_limit) {
        std::snprintf(figures, sizeof figures, "%zu KiB; editing needs about %zu KiB",
                      shortfall.hard_limit_kib, shortfall.needed_kib);
        off_line() << "the stack's hard limit (ulimit -Hs) is " << figures;
    } else {
        std::snprintf(figures, sizeof figures, "%zu KiB", shortfall.needed_kib);
        off_line()
            << "the address space (ulimit -v) has no room for the stack editing needs, about "
            << figures;
    }
    off_line().say();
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

// Loaded ahead of the C library (LD_PRELOAD) by the fault guard's test, plants
// four faults: towupper, which only a key function of the program calls
// (Alt-U), faults always; towlower (Alt-L) too, right after it says that
// memory ran out (errno ENOMEM), as a fault of ours after a failed
// allocation would; wcwidth, which the editing library calls as it draws
// a character, faults on U+2603 (a snowman); and wcslen, which the library
// calls as a key of ours inserts text (Ctrl-Y), faults on text that holds
// U+2604 (a comet). For every other character they answer as the C
// library does.
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <dlfcn.h>

namespace {

[[noreturn]] void fault()
{
    *static_cast<volatile int*>(nullptr) = 0;
    __builtin_unreachable();
}

} // namespace

extern "C" wint_t towupper(wint_t) { fault(); }

extern "C" wint_t towlower(wint_t)
{
    errno = ENOMEM;
    fault();
}

extern "C" int wcwidth(wchar_t c)
{
    if (c == L'\u2603') fault();
    static auto* real = reinterpret_cast<int (*)(wchar_t)>(dlsym(RTLD_NEXT, "wcwidth"));
    return real(c);
}

extern "C" std::size_t wcslen(const wchar_t* text)
{
    std::size_t n = 0;
    while (text[n] != L'\0') {
        if (text[n] == L'\u2604') fault();
        ++n;
    }
    return n;
}

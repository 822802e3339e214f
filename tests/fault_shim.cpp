// Loaded ahead of the C library (LD_PRELOAD) by the fault guard's test, plants
// two faults: towupper, which only a key function of the program calls
// (Alt-U), faults always; wcwidth, which the editing library calls as it
// draws a character, faults on U+2603 (a snowman) and answers for every
// other character as the C library does.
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

extern "C" int wcwidth(wchar_t c)
{
    if (c == L'\u2603') fault();
    static auto* real = reinterpret_cast<int (*)(wchar_t)>(dlsym(RTLD_NEXT, "wcwidth"));
    return real(c);
}

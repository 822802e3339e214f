// A shared object that is not the line editor module, as any library on the
// system is: if the loader loaded it, its constructor would say so.
#include <unistd.h>

namespace {

[[gnu::constructor]] void say_loaded()
{
    const char line[] = "a foreign object's constructor ran\n";
    if (::write(2, line, sizeof line - 1) < 0) return;
}

} // namespace

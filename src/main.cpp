// The steps of the program: answer an argument, where there is one, and
// otherwise secure what the session needs, bind the standard streams (with
// the editor at a terminal) and run the session.
#include <clocale>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console.h"
#include "driver.h"
#include "preview.h"
#include "shell_quote.h"
#include "startup.h"

namespace {

constexpr std::string_view usage =
    "Usage: calculator [--help | --version]\n"
    "\n"
    "An interactive desk calculator for a text console. It reads statements\n"
    "from standard input, each ending with ';', and answers each with its value:\n"
    "\n"
    "    > let r = 2;\n"
    "    = 2\n"
    "    > 3.14159*r*r;\n"
    "    = 12.5664\n"
    "    > Q\n"
    "\n"
    "Q, or the end of the input, ends the session. Operators: + - * / and ( ),\n"
    "unary -, declarations with let and const, assignment with =.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The manual page tells the rest: man calculator (in the source tree,\n"
    "man -l man/calculator.1).\n";

// Where an answer goes; one of them a run, static as the session's are.
Output_buffer& stream(int fd)
{
    static Output_buffer out{1, false};
    static Output_buffer err{2, false};
    return fd == 1 ? out : err;
}

// The parts on `fd` together, in one write where they fit the buffer.
bool send(int fd, std::initializer_list<std::string_view> parts)
{
    Output_buffer& to = stream(fd);
    for (std::string_view part : parts) {
        auto n = static_cast<std::streamsize>(part.size());
        if (to.sputn(part.data(), n) != n) return false;
    }
    return to.pubsync() == 0;
}

// An answer on standard output, and the exit status for it.
int answer(std::initializer_list<std::string_view> parts)
{
    if (send(1, parts)) return 0;
    send(2, {"write error\n"});
    return 1;
}

// The arguments, where there are any: nothing is read, no session begins.
int answer_arguments(int argc, char** argv)
{
    const char* first = argv[1];
    bool help = std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0;
    bool version = std::strcmp(first, "--version") == 0;
    if (argc == 2 && help) return answer({usage});
    if (argc == 2 && version) return answer({"calculator " CALC_VERSION "\n"});
    // Shown as the shell would read it back, with the characters that the
    // locale prints where the message is read; never a terminal's controls.
    std::setlocale(LC_CTYPE, "");
    std::string unexpected = shell_quoted(help || version ? argv[2] : first);
    send(2, {"calculator: unexpected argument ", unexpected,
             "\nTry 'calculator --help' for more information.\n"});
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) return answer_arguments(argc, argv);
    Secured secured = secure_session();
    if (!secured.memory) return report_exception("std::bad_alloc");
    if (!secured.statements) return 1; // start-up has said why
    try {
        // Its buffers are large: static storage rather than the stack.
        static Console console{completion_words, line_meaning, secured.editor_room};
    } catch (const std::exception& e) {
        return report_exception(e.what());
    }
    return run_calculator();
}

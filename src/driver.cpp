#include "driver.h"

#include <iostream>
#include <stdexcept>

#include "grammar.h"

namespace {

void drain_input()
{
    char ch;
    while (std::cin >> ch && ch != ';') {
    }
}

} // namespace

void clean_up_mess() { ts.ignore(print); }

void calculate()
{
    while (true) {
        try {
            std::cout << prompt;
            Token t = ts.get();
            while (t.kind == print) t = ts.get();
            if (t.kind == quit) return;
            ts.unget(t);
            double value = statement();
            std::cout << result << value << std::endl;
        } catch (std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            clean_up_mess();
        }
    }
}

int run_calculator()
{
    try {
        calculate();
    } catch (std::exception& e) {
        std::cerr << "exception: " << e.what() << std::endl;
        drain_input();
        return 1;
    } catch (...) {
        std::cerr << "exception\n";
        drain_input();
        return 2;
    }
    // Results that never reached their destination are a failure, not success.
    if (!std::cout.flush()) {
        std::cerr << "write error" << std::endl;
        return 1;
    }
    return 0;
}

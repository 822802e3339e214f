// The floor under the calculator's start-up: a C++ program that does nothing
// but write a prompt through the standard streams, built as the calculator is.
#include <iostream>

int main() { std::cout << "> " << std::flush; }

// The table of declared names, in declaration order.
#pragma once

#include <string>
#include <vector>

struct Variable {
    std::string name;
    double value;
    bool var; // false for a constant

    Variable(std::string n, double v, bool va) : name{std::move(n)}, value{v}, var{va} {}
};

// The entries, to read: the table changes through the operations below only.
extern const std::vector<Variable>& names;

// A name may be huge: it is never copied. The operations that keep it or
// report it take it over; a failure passes it on into the message.
double get_value(std::string&& s);
void set_value(std::string&& s, double d);
bool is_declared(const std::string& s);
// The one check that a name is new: "s declared twice" where it is not.
// A declaration makes it before it reads on, and define_name again.
void check_undeclared(std::string& s);
double define_name(std::string&& s, double val, bool var);
// Empties the table and gives back its memory, as at program start.
void clear_names();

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
// The index in `names` of the entry named s; names.size() where there is none.
std::size_t index_of(const std::string& s);
// The one check that a name is new: "s declared twice" where it is not.
// A declaration makes it before it reads on, and define_name again.
void check_undeclared(std::string& s);
double define_name(std::string&& s, double val, bool var);
// Empties the table and gives back its memory, as at program start.
void clear_names();

// The preview (preview.cpp) runs the statement in progress again from its
// start, over the table as the statement found it, and leaves the table as
// it was. From the first statement_begins on, the values that the statement
// in progress changes are kept as they were before (a few; past those, the
// table it found is lost).
void statement_begins_changes();
// Sets the table as the statement in progress found it, and from then on
// keeps aside each value changed and each entry declared; false, with
// nothing changed, where that table is lost. May throw std::bad_alloc.
bool set_aside();
// Drops every change since set_aside: the table is as it was before it.
void drop_aside();

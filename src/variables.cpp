#include "variables.h"

#include "support.h"

std::vector<Variable> names;

double get_value(std::string s)
{
    for (const Variable& v : names)
        if (v.name == s) return v.value;
    error("get: undefined name ", s);
}

void set_value(std::string s, double d)
{
    for (Variable& v : names) {
        if (v.name != s) continue;
        if (!v.var) error(s, " is a constant");
        v.value = d;
        return;
    }
    error("set: undefined name ", s);
}

bool is_declared(std::string s)
{
    for (const Variable& v : names)
        if (v.name == s) return true;
    return false;
}

double define_name(std::string s, double val, bool var)
{
    if (is_declared(s)) error(s, " declared twice");
    names.emplace_back(std::move(s), val, var);
    return val;
}

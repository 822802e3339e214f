#include "variables.h"

#include <utility>

#include "support.h"

std::vector<Variable> names;

double get_value(std::string s)
{
    for (const Variable& v : names)
        if (v.name == s) return v.value;
    error("get: undefined name ", std::move(s));
}

void set_value(std::string s, double d)
{
    for (Variable& v : names) {
        if (v.name != s) continue;
        if (!v.var) error(std::move(s), " is a constant");
        v.value = d;
        return;
    }
    error("set: undefined name ", std::move(s));
}

bool is_declared(std::string s)
{
    for (const Variable& v : names)
        if (v.name == s) return true;
    return false;
}

double define_name(std::string s, double val, bool var)
{
    if (is_declared(s)) error(std::move(s), " declared twice");
    names.emplace_back(std::move(s), val, var);
    return val;
}

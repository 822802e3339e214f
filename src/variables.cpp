#include "variables.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support.h"

namespace {

std::vector<Variable> table;

// Beside each entry a key of its name, in the same order, so that the scan
// compares small numbers and compares names only where the keys agree.
// Names that differ only in the middle share a key; they are told apart by
// the full comparison. Every operation that changes the entries changes the
// keys with them.
using Key = std::uint16_t;
std::vector<Key> keys;

std::uint64_t load(const char* p, std::size_t n)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

// The length and up to 8 bytes from each end, mixed: a constant cost
// whatever the length of the name.
Key key_of(const std::string& s)
{
    std::size_t n = s.size();
    std::size_t edge = n < 8 ? n : 8;
    std::uint64_t h = (load(s.data(), edge) ^ n) * 0x9e3779b97f4a7c15u;
    h = (h ^ (h >> 29) ^ load(s.data() + n - edge, edge)) * 0xbf58476d1ce4e5b9u;
    return static_cast<Key>(h >> 48);
}

// Keys are compared a block at a time, eight side by side: a vector
// instruction each where the machine has them, and the compiler's plain
// code where it has not.
constexpr std::size_t block = 64;
using Lanes [[gnu::vector_size(8 * sizeof(Key))]] = Key;

bool block_holds(const Key* k, Key key)
{
    Lanes found{};
    for (std::size_t i = 0; i < block; i += sizeof(Lanes) / sizeof(Key)) {
        Lanes lanes;
        std::memcpy(&lanes, k + i, sizeof lanes);
        found |= reinterpret_cast<Lanes>(lanes == key);
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The index of the entry named s, scanning from the oldest; table.size()
// when there is none.
std::size_t find(const std::string& s)
{
    assert(keys.size() == table.size());
    const Key key = key_of(s);
    const std::size_t n = keys.size();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        if (!block_holds(&keys[i], key)) continue;
        for (std::size_t j = i; j < i + block; ++j)
            if (keys[j] == key && table[j].name == s) return j;
    }
    for (; i < n; ++i)
        if (keys[i] == key && table[i].name == s) return i;
    return n;
}

// A value as it was before a change.
struct Change {
    std::size_t index;
    double value;
};

// The values that the statement in progress changed, each as it was before
// (after statement_begins_changes): a few, in a fixed room, so that the
// statement itself never needs memory for them.
struct Statement_changes {
    bool kept = false;
    Change changes[32];
    std::size_t count = 0;
    bool lost = false; // more than the room holds
};
Statement_changes statement_changes;

// While a preview runs (after set_aside): every value it changed as it
// was, and the size of the table before it.
struct Aside {
    bool on = false;
    std::vector<Change> changes;
    std::size_t size = 0;
};
Aside aside;

// Either of the two keeps changes: set_value notes each.
bool noting = false;

[[gnu::noinline]] void note_change(std::size_t i)
{
    if (aside.on) {
        aside.changes.push_back({i, table[i].value});
        return;
    }
    Statement_changes& kept = statement_changes;
    if (kept.count == std::size(kept.changes))
        kept.lost = true;
    else
        kept.changes[kept.count++] = {i, table[i].value};
}

} // namespace

const std::vector<Variable>& names = table;

double get_value(std::string&& s)
{
    std::size_t i = find(s);
    if (i == table.size()) error("get: undefined name ", std::move(s));
    return table[i].value;
}

void set_value(std::string&& s, double d)
{
    std::size_t i = find(s);
    if (i == table.size()) error("set: undefined name ", std::move(s));
    if (!table[i].var) error(std::move(s), " is a constant");
    if (noting) [[unlikely]]
        note_change(i);
    table[i].value = d;
}

bool is_declared(const std::string& s) { return find(s) != table.size(); }

std::size_t index_of(const std::string& s) { return find(s); }

void check_undeclared(std::string& s)
{
    if (is_declared(s)) error(std::move(s), " declared twice");
}

double define_name(std::string&& s, double val, bool var)
{
    check_undeclared(s);
    keys.push_back(key_of(s));
    try {
        table.emplace_back(std::move(s), val, var);
    } catch (...) { // no memory for the entry: its key goes too
        keys.pop_back();
        throw;
    }
    return val;
}

void clear_names()
{
    assert(!aside.on);
    std::vector<Variable>{}.swap(table);
    std::vector<Key>{}.swap(keys);
    statement_changes.count = 0;
    statement_changes.lost = false;
}

void statement_begins_changes()
{
    assert(!aside.on);
    statement_changes.kept = true;
    statement_changes.count = 0;
    statement_changes.lost = false;
    noting = true;
}

bool set_aside()
{
    assert(!aside.on); // one preview at a time
    Statement_changes& kept = statement_changes;
    if (kept.lost) return false;
    aside.changes.clear();
    aside.changes.reserve(std::size(kept.changes) + 64); // may throw: nothing is changed yet
    aside.size = table.size();
    aside.on = true;
    noting = true;
    for (std::size_t k = kept.count; k-- > 0;) {
        const Change& c = kept.changes[k];
        aside.changes.push_back({c.index, table[c.index].value}); // within the room reserved
        table[c.index].value = c.value;
    }
    return true;
}

void drop_aside()
{
    assert(aside.on);
    for (auto c = aside.changes.rbegin(); c != aside.changes.rend(); ++c)
        table[c->index].value = c->value;
    while (table.size() > aside.size) {
        table.pop_back();
        keys.pop_back();
    }
    aside.changes.clear();
    aside.on = false;
    noting = statement_changes.kept;
}

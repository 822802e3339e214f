// The keys: every one in one table, bound to the editor or, for the escape
// sequences that keys send, read whole here and looked up in the same
// table; and what the keys of our own do to the line.
#include "editor.h"

#include "char_class.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

namespace line_editing {

namespace {

// Delete, and Ctrl-D within a line.
unsigned char delete_next_character(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    if (li->cursor == li->lastchar) return CC_ERROR;
    move_cursor_by(ed, 1);
    delete_before_cursor(ed, 1);
    return CC_REFRESH;
}

// Ctrl-D: the end of input on an empty line, otherwise a deletion; unlike
// the editor's own binding it writes nothing at the end.
unsigned char end_or_delete(Editor& ed, int c)
{
    const LineInfoW* li = line_info(ed);
    if (li->buffer == li->lastchar) return CC_EOF;
    return delete_next_character(ed, c);
}

// The word keys take a word as the language does: letters, digits and '_'
// (the editor's own stop at blanks only). Each finds how many characters
// away the word's edge is.
int to_word_start(Editor& ed)
{
    const LineInfoW* li = line_info(ed);
    const wchar_t* p = li->cursor;
    while (p > li->buffer && !continues_word(p[-1])) --p;
    while (p > li->buffer && continues_word(p[-1])) --p;
    return static_cast<int>(li->cursor - p);
}

int to_word_end(Editor& ed)
{
    const LineInfoW* li = line_info(ed);
    const wchar_t* p = li->cursor;
    while (p < li->lastchar && !continues_word(*p)) ++p;
    while (p < li->lastchar && continues_word(*p)) ++p;
    return static_cast<int>(p - li->cursor);
}

// The moves of the cursor are ours, the editor's own too, so that each is
// drawn as draw.cpp says (cursor_moved).
unsigned char previous_word(Editor& ed, int)
{
    move_cursor_by(ed, -to_word_start(ed));
    return cursor_moved();
}

unsigned char next_word(Editor& ed, int)
{
    move_cursor_by(ed, to_word_end(ed));
    return cursor_moved();
}

unsigned char move_to_start(Editor& ed, int)
{
    move_cursor_by(ed, INT_MIN);
    return cursor_moved();
}

unsigned char move_to_end(Editor& ed, int)
{
    move_cursor_by(ed, INT_MAX);
    return cursor_moved();
}

unsigned char previous_character(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    if (li->cursor == li->buffer) return CC_ERROR;
    move_cursor_by(ed, -1);
    return cursor_moved();
}

unsigned char next_character(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    if (li->cursor == li->lastchar) return CC_ERROR;
    move_cursor_by(ed, 1);
    return cursor_moved();
}

// The keys that delete a stretch of the line keep it for Ctrl-Y: the `n`
// characters before the cursor, or after it. Right after another such key
// (no more characters read since than this key's own `length`; none for a
// key that a count repeats) what they take is added to what it took.
void keep_killed(Editor& ed, const wchar_t* from, int n, bool before, std::size_t length)
{
    Killed& killed = ed.keys.killed;
    std::wstring text(from, from + n);
    if (characters_read(ed) - killed.read_at > length)
        killed.text = std::move(text);
    else if (before)
        killed.text.insert(0, text);
    else
        killed.text += text;
    killed.read_at = characters_read(ed);
}

template <std::size_t length> unsigned char kill_before(Editor& ed, int n)
{
    if (n == 0) return CC_NORM;
    const LineInfoW* li = line_info(ed);
    keep_killed(ed, li->cursor - n, n, true, length);
    delete_before_cursor(ed, n);
    return CC_REFRESH;
}

template <std::size_t length> unsigned char kill_after(Editor& ed, int n)
{
    if (n == 0) return CC_NORM;
    const LineInfoW* li = line_info(ed);
    keep_killed(ed, li->cursor, n, false, length);
    move_cursor_by(ed, n);
    delete_before_cursor(ed, n);
    return CC_REFRESH;
}

unsigned char delete_previous_word(Editor& ed, int) // Alt-Backspace: ESC and one more
{
    return kill_before<2>(ed, to_word_start(ed));
}

unsigned char delete_next_word(Editor& ed, int) { return kill_after<2>(ed, to_word_end(ed)); }

unsigned char delete_to_start(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    return kill_before<1>(ed, static_cast<int>(li->cursor - li->buffer));
}

unsigned char delete_to_end(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    return kill_after<1>(ed, static_cast<int>(li->lastchar - li->cursor));
}

// Ctrl-W: back to the previous blank, whatever the characters between.
unsigned char delete_to_blank(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    const wchar_t* p = li->cursor;
    while (p > li->buffer && is_blank(p[-1])) --p;
    while (p > li->buffer && !is_blank(p[-1])) --p;
    return kill_before<1>(ed, static_cast<int>(li->cursor - p));
}

unsigned char put_back(Editor& ed, int)
{
    const std::wstring& text = ed.keys.killed.text;
    if (text.empty()) return CC_ERROR;
    return insert_at_cursor(ed, text.c_str()) ? CC_REFRESH : CC_ERROR;
}

// Ctrl-T: the character before the cursor and the one under it change
// places, and the cursor goes on by one; at the end of the line the last
// two; at its start nothing.
unsigned char swap_characters(Editor& ed, int)
{
    const LineInfoW* li = line_info(ed);
    if (li->cursor == li->buffer || li->lastchar - li->buffer < 2) return CC_ERROR;
    if (li->cursor == li->lastchar) move_cursor_by(ed, -1);
    li = line_info(ed);
    const wchar_t swapped[] = {li->cursor[0], li->cursor[-1], L'\0'};
    move_cursor_by(ed, 1);
    delete_before_cursor(ed, 2);
    return insert_at_cursor(ed, swapped) ? CC_REFRESH : CC_ERROR;
}

// Where the word at or after `at` ends, and where the one at or before it
// begins, in the language's words.
std::size_t word_end(const std::wstring& line, std::size_t at)
{
    while (at < line.size() && !continues_word(line[at])) ++at;
    while (at < line.size() && continues_word(line[at])) ++at;
    return at;
}

std::size_t word_start(const std::wstring& line, std::size_t at)
{
    while (at > 0 && !continues_word(line[at - 1])) --at;
    while (at > 0 && continues_word(line[at - 1])) --at;
    return at;
}

// Alt-T: the word at or before the cursor and the one before it change
// places, the text between them stays, and the cursor goes after both.
unsigned char swap_words(Editor& ed, int)
{
    Line_state line = line_shown(ed);
    const std::wstring& text = line.text;
    std::size_t second_end = word_end(text, line.cursor);
    std::size_t second_start = word_start(text, second_end);
    std::size_t first_start = word_start(text, second_start);
    std::size_t first_end = word_end(text, first_start);
    if (first_start == second_start || second_start < first_end) return CC_ERROR;
    std::wstring swapped =
        text.substr(0, first_start) + text.substr(second_start, second_end - second_start) +
        text.substr(first_end, second_start - first_end) +
        text.substr(first_start, first_end - first_start) + text.substr(second_end);
    show_line(ed, swapped, second_end);
    return CC_REFRESH;
}

// Alt-C, Alt-U, Alt-L: the word from the cursor on capitalised, in upper
// or in lower case; the cursor goes after it.
enum class Letter_case { capital, upper, lower };

template <Letter_case how> unsigned char change_case(Editor& ed, int)
{
    Line_state line = line_shown(ed);
    std::wstring& text = line.text;
    std::size_t start = line.cursor;
    while (start < text.size() && !continues_word(text[start])) ++start;
    std::size_t end = word_end(text, start);
    for (std::size_t i = start; i < end; ++i) {
        bool upper = how == Letter_case::upper || (how == Letter_case::capital && i == start);
        auto c = static_cast<wint_t>(text[i]);
        text[i] = static_cast<wchar_t>(upper ? std::towupper(c) : std::towlower(c));
    }
    show_line(ed, text, end);
    return CC_REFRESH;
}

unsigned char nothing(Editor&, int) { return CC_NORM; }

// A paste begins: every byte up to its end is text (reader.cpp).
unsigned char paste_begins(Editor& ed, int)
{
    begin_paste(ed);
    return CC_NORM;
}

// Ctrl-C: the line is finished as Enter would finish it, with "^C" at its
// end, as a terminal without editing marks it; then it is thrown away.
unsigned char drop_line(Editor& ed, int)
{
    ed.keys.dropped = true;
    move_cursor_by(ed, INT_MAX);
    insert_at_cursor(ed, L"^C");
    push_keys(ed, L"\n");
    return CC_REFRESH;
}

// Ctrl-Z, a key too while a line is edited: the cursor goes to the line's
// end first, so that the shell writes below the line, not over its rest;
// the program stops, and once it goes on the line is drawn again for
// editing: where it did stop, where the shell left the cursor; where it
// did not (no job control), where it stood.
unsigned char suspend(Editor& ed, int)
{
    leave_line(ed);
    if (!stop_program(ed)) draw_again_in_place(ed);
    return CC_NORM;
}

// No exception may cross the editor, a C library: a key that runs out of
// memory ends the line, and the session as exhausted memory does, rather
// than leave a line that is not what was typed.
template <Key_function key> unsigned char guarded(Editor& ed, int c)
{
    try {
        return key(ed, c);
    } catch (...) {
        note_out_of_memory(ed);
        return CC_EOF;
    }
}

// A key that does what one of the editor's control keys does is handed to
// the editor as that key, so that it keeps the editor's own behaviour.
template <wchar_t control_key> unsigned char as_key(Editor& ed, int)
{
    static constexpr wchar_t key = control_key;
    push_keys(ed, {&key, 1});
    return CC_NORM;
}

unsigned char escape_sequence_key(Editor& ed, int lead);
unsigned char repeat_next_key(Editor& ed, int digit);
unsigned char alt_escape_sequence_key(Editor& ed, int lead);

// A key, as the editor's bind writes it, and what it does. A key with a
// name is bound to the editor: to a function of ours, added by its wide
// name, which the editor keeps as it is (the narrow one it copies and
// never frees); or, without one, to the editor's own function of that
// name. A key without a name is an escape sequence, which keys send and
// escape_sequence reads whole: its usual forms whatever TERM says, since
// terminals and multiplexers differ. A new key is one more row.
struct Key {
    const wchar_t* keys;
    Key_function action;
    const wchar_t* name = nullptr;
    const wchar_t* help = nullptr;
};

// clang-format off
const Key key_table[] = {
    {L"^I", complete, L"calc-complete", L"Complete a name"},
    // Ctrl-C and Ctrl-Z are keys while a line is edited, not signals, so
    // that the editor finishes the line on the screen before it is dropped.
    {L"^C", drop_line, L"calc-drop", L"Drop the statement"},
    {L"^Z", suspend, L"calc-suspend", L"Stop the program"},
    {L"^D", end_or_delete, L"calc-end-or-delete", L"End of input or delete"},
    {L"^J", nullptr, L"ed-newline"}, {L"^M", nullptr, L"ed-newline"},
    {L"^A", move_to_start, L"calc-move-to-start", L"To the line's start"},
    {L"^E", move_to_end, L"calc-move-to-end", L"To the line's end"},
    {L"^B", previous_character, L"calc-previous-character", L"Back a character"},
    {L"^F", next_character, L"calc-next-character", L"On a character"},
    {L"^H", nullptr, L"em-delete-prev-char"}, {L"^?", nullptr, L"em-delete-prev-char"},
    {L"^T", swap_characters, L"calc-swap-characters", L"Swap two characters"},
    {L"^V", nullptr, L"ed-quoted-insert"},
    {L"^L", clear_screen, L"calc-clear-screen", L"Clear the screen"},
    {L"^U", guarded<delete_to_start>, L"calc-delete-to-start", L"Delete back to the line's start"},
    {L"^K", guarded<delete_to_end>, L"calc-delete-to-end", L"Delete to the line's end"},
    {L"^W", guarded<delete_to_blank>, L"calc-delete-to-blank", L"Delete back to a blank"},
    {L"^Y", guarded<put_back>, L"calc-put-back", L"Put back what was deleted last"},
    {L"^P", guarded<walk_back>, L"calc-walk-back", L"The line before in the history"},
    {L"^N", guarded<walk_on>, L"calc-walk-on", L"The line after in the history"},
    {L"\\e<", guarded<walk_to_first>, L"calc-walk-to-first", L"The history's first line"},
    {L"\\e>", guarded<walk_to_last>, L"calc-walk-to-last", L"The line being typed"},
    {L"^O", guarded<enter_and_recall_next>, L"calc-enter-and-recall-next", L"Enter, then the next line"},
    {L"\\er", guarded<revert_line>, L"calc-revert-line", L"The line as the history has it"},
    {L"\\eR", guarded<revert_line>, L"calc-revert-line"},
    {L"^_", guarded<undo>, L"calc-undo", L"Undo the last change"},
    {L"^X^U", guarded<undo>, L"calc-undo"},
    {L"\\et", guarded<swap_words>, L"calc-swap-words", L"Swap two words"},
    {L"\\eT", guarded<swap_words>, L"calc-swap-words"},
    {L"\\ec", guarded<change_case<Letter_case::capital>>, L"calc-capitalise", L"Capitalise a word"},
    {L"\\eC", guarded<change_case<Letter_case::capital>>, L"calc-capitalise"},
    {L"\\eu", guarded<change_case<Letter_case::upper>>, L"calc-upper-case", L"A word in upper case"},
    {L"\\eU", guarded<change_case<Letter_case::upper>>, L"calc-upper-case"},
    {L"\\el", guarded<change_case<Letter_case::lower>>, L"calc-lower-case", L"A word in lower case"},
    {L"\\eL", guarded<change_case<Letter_case::lower>>, L"calc-lower-case"},
    {L"\\e0", guarded<repeat_next_key>, L"calc-repeat", L"The next key a number of times"},
    {L"\\e1", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e2", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e3", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e4", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e5", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e6", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e7", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e8", guarded<repeat_next_key>, L"calc-repeat"},
    {L"\\e9", guarded<repeat_next_key>, L"calc-repeat"},
    // Every escape sequence goes to one function, which reads it whole.
    {L"\\e[", escape_sequence_key, L"calc-escape-sequence", L"A key's escape sequence"},
    {L"\\eO", escape_sequence_key, L"calc-escape-sequence"},
    {L"\\e\\e[", alt_escape_sequence_key, L"calc-alt-escape-sequence", L"Alt and a key's escape sequence"},
    {L"\\e\\eO", alt_escape_sequence_key, L"calc-alt-escape-sequence"},
    // Alt and a letter are ESC and the letter.
    {L"\\eb", previous_word, L"calc-previous-word", L"Back to a word's start"},
    {L"\\eB", previous_word, L"calc-previous-word"},
    {L"\\ef", next_word, L"calc-next-word", L"On to a word's end"},
    {L"\\eF", next_word, L"calc-next-word"},
    {L"\\ed", guarded<delete_next_word>, L"calc-delete-next-word", L"Delete to a word's end"},
    {L"\\eD", guarded<delete_next_word>, L"calc-delete-next-word"},
    {L"\\e^?", guarded<delete_previous_word>, L"calc-delete-previous-word", L"Delete back to a word's start"},
    {L"\\e^H", guarded<delete_previous_word>, L"calc-delete-previous-word"},
    {L"^R", reverse_search, L"calc-reverse-search", L"Search the history backwards"},

    // The sequences that keys send, which escape_sequence reads whole and
    // looks up here.
    {L"\\e[A", as_key<020>}, {L"\\eOA", as_key<020>},                 // Up: Ctrl-P
    {L"\\e[B", as_key<016>}, {L"\\eOB", as_key<016>},                 // Down: Ctrl-N
    {L"\\e[C", as_key<06>}, {L"\\eOC", as_key<06>},                   // Right: Ctrl-F
    {L"\\e[D", as_key<02>}, {L"\\eOD", as_key<02>},                   // Left: Ctrl-B
    {L"\\e[H", as_key<01>}, {L"\\eOH", as_key<01>},                   // Home: Ctrl-A
    {L"\\e[1~", as_key<01>}, {L"\\e[7~", as_key<01>},
    {L"\\e[F", as_key<05>}, {L"\\eOF", as_key<05>},                   // End: Ctrl-E
    {L"\\e[4~", as_key<05>}, {L"\\e[8~", as_key<05>},
    {L"\\e[3~", delete_next_character},                               // Delete
    {L"\\e[2~", nothing},                                             // Insert
    {L"\\e[5~", nothing}, {L"\\e[6~", nothing},                       // Page Up, Page Down
    {L"\\e[200~", paste_begins}, {L"\\e[201~", nothing},               // a paste begins, ends
    {L"\\e[1;5C", next_word}, {L"\\e[1;3C", next_word},               // Ctrl-Right, Alt-Right
    {L"\\e[5C", next_word}, {L"\\e[3C", next_word}, {L"\\eOc", next_word},
    {L"\\e\\e[C", next_word}, {L"\\e\\eOC", next_word},                 // Alt and Right
    {L"\\e[1;5D", previous_word}, {L"\\e[1;3D", previous_word},       // Ctrl-Left, Alt-Left
    {L"\\e[5D", previous_word}, {L"\\e[3D", previous_word}, {L"\\eOd", previous_word},
    {L"\\e\\e[D", previous_word}, {L"\\e\\eOD", previous_word},         // Alt and Left
};
// clang-format on

// The action of the escape sequence `keys`, nothing for one no key sends.
Key_function sequence_action(const wchar_t* keys)
{
    for (const Key& key : key_table)
        if (key.name == nullptr && std::wcscmp(keys, key.keys) == 0) return key.action;
    return nullptr;
}

// ESC [ or ESC O, and the rest of the sequence read here whole: its
// parameters up to the final character, so that a sequence no key sends
// is swallowed, not typed in. `alt` for one that came after a further
// ESC, which makes an arrow move by a word; any other such key is the key
// without Alt.
unsigned char escape_sequence(Editor& ed, wchar_t lead, bool alt)
{
    // Written as the table writes keys: Alt's ESC, the sequence's, and the
    // sequence from `lead` on.
    constexpr std::size_t escapes = 4;
    wchar_t keys[escapes + longest_sequence + 1] = L"\\e\\e";
    std::size_t size = escapes;
    keys[size++] = lead;
    Sequence at = Sequence::open;
    do {
        wchar_t c;
        if (!get_character(ed, &c)) return CC_ERROR;
        at = advance_sequence(at, c);
        if (at == Sequence::broken) { // no part of a sequence: a key of its own
            push_keys(ed, {&c, 1});
            return CC_ERROR;
        }
        if (size < escapes + longest_sequence) keys[size++] = c;
    } while (at == Sequence::open);
    keys[size] = L'\0';
    Key_function action = alt ? sequence_action(keys) : nullptr;
    if (action == nullptr) action = sequence_action(keys + 2); // without Alt's ESC
    return action != nullptr ? action(ed, 0) : CC_NORM;
}

unsigned char escape_sequence_key(Editor& ed, int lead)
{
    return escape_sequence(ed, static_cast<wchar_t>(lead), false);
}

unsigned char alt_escape_sequence_key(Editor& ed, int lead)
{
    return escape_sequence(ed, static_cast<wchar_t>(lead), true);
}

// The next key whole, as it was typed, into `key`: a character, ESC and
// the character after it, or an escape sequence to its final character.
// Its length; 0 where there is none: for a sequence longer than any key's,
// which is read whole, and for one that another key broke off, which is
// then read next.
std::size_t read_key(Editor& ed, wchar_t (&key)[longest_key + 1])
{
    std::size_t size = 0;
    bool bounded = true;
    Sequence at = Sequence::none;
    do {
        wchar_t c;
        if (!get_character(ed, &c)) return 0;
        at = advance_sequence(at, c);
        if (at == Sequence::broken) { // no part of a sequence: the next key
            push_keys(ed, {&c, 1});
            return 0;
        }
        if (size < longest_key)
            key[size++] = c;
        else
            bounded = false;
    } while (at == Sequence::escape || at == Sequence::open);
    key[size] = L'\0';
    return bounded ? size : 0;
}

} // namespace

std::wstring read_rest_of_key(Editor& ed, wchar_t first)
{
    std::wstring key(1, first);
    Sequence at = advance_sequence(Sequence::none, first);
    while (at == Sequence::escape || at == Sequence::open) {
        wchar_t c;
        if (!get_character(ed, &c)) return key;
        at = advance_sequence(at, c);
        if (at == Sequence::broken) { // no part of a sequence: the next key
            push_keys(ed, {&c, 1});
            return key;
        }
        key += c;
    }
    return key;
}

void begin_keys(Editor& ed) { ed.keys.dropped = false; }

bool line_dropped(const Editor& ed) { return ed.keys.dropped; }

bool sends_nothing(const std::wstring& key)
{
    if (key.size() < 3 || key[0] != 0x1b || (key[1] != L'[' && key[1] != L'O')) return false;
    std::wstring written = L"\\e" + key.substr(1); // as the table writes it
    return sequence_action(written.c_str()) == nullptr;
}

namespace {

// Alt and a digit: the next key is done that many times, the count going
// on while digits come, with Alt or without, up to the most a count may
// be. A key that ends the line is done once. The work is bounded: the key
// is done no more once the line has grown by `most_growth` characters (as
// Ctrl-Y makes it grow), which the room made for a line holds.
unsigned char repeat_next_key(Editor& ed, int digit)
{
    constexpr std::size_t most = 1000;
    constexpr std::size_t most_growth = 8000;
    auto count = static_cast<std::size_t>(digit - L'0');
    wchar_t key[longest_key + 1];
    std::size_t size = 0;
    while (true) {
        size = read_key(ed, key);
        if (size == 0) return CC_ERROR;
        wchar_t last = key[size - 1];
        bool digit_key = is_digit(last) && (size == 1 || (size == 2 && key[0] == 0x1b));
        if (!digit_key) break;
        count = std::min(count * 10 + static_cast<std::size_t>(last - L'0'), most);
    }
    bool ends_line = size == 1 && std::wstring_view(L"\r\n\003\004\017\032").find(key[0]) !=
                                      std::wstring_view::npos;
    const LineInfoW* li = line_info(ed);
    auto length = static_cast<std::size_t>(li->lastchar - li->buffer);
    repeat_key(ed, {key, size}, ends_line ? 1 : count, length + most_growth);
    return CC_NORM;
}

// Each row's function as the editor calls it: as our code, outside the
// guard on the libraries' (editor.h), handed the editor that it serves.
using Editor_function = unsigned char (*)(EditLine*, int);

template <std::size_t row> unsigned char as_ours(EditLine* el, int c)
{
    Our_code ours;
    return key_table[row].action(editor_of(el), c);
}

template <std::size_t... rows>
constexpr std::array<Editor_function, sizeof...(rows)> entries(std::index_sequence<rows...>)
{
    return {as_ours<rows>...};
}

constexpr auto key_entries = entries(std::make_index_sequence<std::size(key_table)>{});

// Whether the function that `key` names was added for a row before it: a
// function bound to several keys is added once.
bool added_before(const Key* key)
{
    for (const Key* k = key_table; k != key; ++k)
        if (k->name != nullptr && std::wcscmp(k->name, key->name) == 0) return true;
    return false;
}

} // namespace

// The grammar of the keys' escape sequences, one character at a time: ESC,
// then [ or O, then parameters (0x20 to 0x3f) up to the final character
// (0x40 to 0x7e). The reader follows it too, to know which characters go
// into the line.
Sequence advance_sequence(Sequence at, wchar_t c)
{
    if (at == Sequence::escape && (c == '[' || c == 'O')) return Sequence::open;
    if (at == Sequence::open) {
        if (c < 0x20 || c > 0x7e) return Sequence::broken;
        return c >= 0x40 ? Sequence::complete : Sequence::open;
    }
    return c == 0x1b ? Sequence::escape : Sequence::none;
}

namespace {

bool bind(EditLine* el, const wchar_t* keys, const wchar_t* name)
{
    return library([&] { return el_wset(el, EL_BIND, keys, name, nullptr) == 0; });
}

// Only the keys of the table act: every other binding of the editor's own
// is taken away first, its keys that begin with ESC or Ctrl-X (Alt-X opens
// its command line) included. A control key left does nothing; any other
// character goes into the line, a digit too (the editor's would begin a
// count). False where a binding failed.
bool unbind_the_editors_keys(EditLine* el)
{
    bool bound = true;
    for (wchar_t c = 0; c < 0x20; ++c) {
        const wchar_t key[] = {L'^', static_cast<wchar_t>(c + 0x40), L'\0'};
        // ESC and Ctrl-X: all they began
        bound = bind(el, key, L"ed-unassigned") && bound;
    }
    bound = bind(el, L"^?", L"ed-unassigned") && bound;
    for (wchar_t c = L'0'; c <= L'9'; ++c) {
        const wchar_t key[] = {c, L'\0'};
        bound = bind(el, key, L"ed-insert") && bound;
    }
    for (wchar_t c = 0x80; c <= 0xff; ++c) {
        const wchar_t key[] = {c, L'\0'};
        bound = bind(el, key, L"ed-insert") && bound;
    }
    return bound;
}

} // namespace

bool bind_keys(Editor& ed)
{
    EditLine* el = ed.session.el;
    if (!unbind_the_editors_keys(el)) return false;
    for (std::size_t row = 0; row < std::size(key_table); ++row) {
        const Key& key = key_table[row];
        if (key.name == nullptr) continue;
        if (key.action != nullptr && !added_before(&key) && !library([&] {
                return el_wset(el, EL_ADDFN, key.name, key.help, key_entries[row]) == 0;
            }))
            return false;
        if (!bind(el, key.keys, key.name)) return false;
    }
    return true;
}

} // namespace line_editing

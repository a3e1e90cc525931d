/*
 * Makes output names out of raw record bytes and finds one not yet in use. take_name_record cleans
 * the record inside the carried buffer, find_free_name formats candidates and asks a judge about
 * each, and the set judge here compares them with the names given so far and, where the rule says
 * so, with device names.
 */
#include "names.h"

#include <cstdio>
#include <cstring>

namespace card {

static bool letter_or_digit(std::uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

bool sanitise_name(std::uint8_t* name)
{
    // Writes the ninth byte, so the buffer needs room for at least 9. "AB C!" padded with three
    // spaces becomes "AB_C_".
    name[8] = 0;
    // Trailing spaces are padding; a space before the last letter or digit
    // belongs to the name, and so does any other byte after it.
    for (int i = 7; i >= 0 && !letter_or_digit(name[i]); --i)
        if (name[i] == ' ')
            name[i] = 0;
    int end = 0;
    while (name[end] != 0) {
        if (!letter_or_digit(name[end]))
            name[end] = '_';
        ++end;
    }
    if (end != 0)
        return false;
    for (std::size_t i = 0; i < sizeof fallback_name; ++i)
        name[i] = static_cast<std::uint8_t>(fallback_name[i]);
    return true;
}

bool take_name_record(std::uint8_t* buffer, const std::uint8_t* record, std::size_t got)
{
    if (got > 16)
        got = 16;
    // A short record leaves the buffer's later bytes as the previous name left them, and they can
    // become part of the new name; with got 0 the old name is sanitised again.
    if (got > 0 && buffer != record)
        std::memcpy(buffer, record, got);
    return sanitise_name(buffer);
}

void format_output_name(const char* sanitised, unsigned number, char* out)
{
    // "HEARTS12" gives "HEARTS12.img" for 0 and "HEARTS03.img" for 3: the number replaces what
    // stands past the sixth character.
    if (number == 0)
        std::snprintf(out, output_name_size, "%.8s.img", sanitised);
    else  // numbers are 1 to 99: two digits
        std::snprintf(out, output_name_size, "%.6s%02u.img", sanitised, number % 100);
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool device_name(const char* name)
{
    // Seven characters and a NUL: just enough for CONOUT$, the longest name compared.
    char up[8] = {};
    std::size_t whole = 0;
    for (; name[whole] != 0 && whole < sizeof up - 1; ++whole)
        up[whole] = upper(name[whole]);
    if (name[whole] == 0 && (std::strcmp(up, "CONIN$") == 0 || std::strcmp(up, "CONOUT$") == 0))
        return true;
    // "con .txt" is cut to length 3, so neither an extension nor padding hides a device.
    std::size_t length = std::strcspn(name, ".:");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    if (length == 3) {
        up[3] = 0;
        return std::strcmp(up, "CON") == 0 || std::strcmp(up, "PRN") == 0 || std::strcmp(up, "AUX") == 0 ||
               std::strcmp(up, "NUL") == 0;
    }
    if (length == 4) {
        up[3] = 0;
        return (std::strcmp(up, "COM") == 0 || std::strcmp(up, "LPT") == 0) && name[3] >= '1' && name[3] <= '9';
    }
    return false;
}

bool device_path(const char* path)
{
    const char* name = path;
    // Setting bit 0x20 folds a capital drive letter to lower case; an empty path fails the letter
    // test before path[1] is read.
    char drive = static_cast<char>(path[0] | 0x20);
    if (drive >= 'a' && drive <= 'z' && path[1] == ':')
        name = path + 2;
    for (const char* at = name; *at != 0; ++at)
        if (*at == '/' || *at == '\\')
            name = at + 1;
    return device_name(name);
}

bool same_name(const char* a, const char* b, NameRule rule)
{
    if (rule == NameRule::exact)
        return std::strcmp(a, b) == 0;
    for (; *a != 0 && upper(*a) == upper(*b); ++a, ++b) {
    }
    // Equal here only when both strings ended together.
    return upper(*a) == upper(*b);
}

NameSearch find_free_name(const char* sanitised, char* out,
                          NameTaken (*judge)(const char* name, void* context), void* context)
{
    for (unsigned number = 0; number <= max_duplicate_number; ++number) {
        format_output_name(sanitised, number, out);
        switch (judge(out, context)) {
        case NameTaken::free:
            return NameSearch::found;
        case NameTaken::failed:
            return NameSearch::failed;
        case NameTaken::taken:
            break;
        }
    }
    return NameSearch::too_many_duplicates;
}

bool name_taken(const NameSet& set, const char* name)
{
    if (set.rule == NameRule::case_blind_devices && device_name(name))
        return true;
    for (unsigned i = 0; i < set.count; ++i)
        if (same_name(set.names[i], name, set.rule))
            return true;
    return false;
}

static NameTaken judge_by_set(const char* name, void* context)
{
    auto& set = *static_cast<NameSet*>(context);
    if (name_taken(set, name))
        return NameTaken::taken;
    // A full set stops the search instead of handing out a name it could not remember.
    if (set.count >= set.capacity)
        return NameTaken::failed;
    // The name is entered as it is judged free, so asking for it again finds it taken.
    std::size_t size = std::strlen(name) + 1;
    std::memcpy(set.names[set.count++], name, size < output_name_size ? size : output_name_size);
    set.names[set.count - 1][output_name_size - 1] = 0;
    return NameTaken::free;
}

NameSearch choose_free_name(NameSet& set, const char* sanitised, char* out)
{
    return find_free_name(sanitised, out, judge_by_set, &set);
}

}  // namespace card

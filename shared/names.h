// Output names: from a graphic's name record to a file name that is free.
//
// A name record is 16 bytes; bytes 0 to 7 hold the name. The sanitised
// name is those bytes cut at the first NUL or at the spaces after the last
// ASCII letter or digit, every other byte made "_"; an empty result is
// fallback_name. The output name is "NAME.img", or for the duplicate
// numbers 01 to 99 "NAMExx.img" (the first six characters, then two
// digits): at most 12 characters.
//
// Whether a name is free is decided by one of two judges:
//   - the file system (cardlux): the exclusive create of the file itself;
//     on Windows that makes names case-blind and device names taken;
//   - a set of the names given so far (cardtools, the page), with a rule:
//     exact, or case-blind with the device names taken, so that names
//     given on one system unpack without a clash on Windows and macOS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// The name given when a record's name comes out empty.
inline constexpr char fallback_name[] = "UNNAMED";

// Room for an output name and its terminator.
constexpr std::size_t output_name_size = 16;

// Duplicate numbers run from 1 to this.
constexpr unsigned max_duplicate_number = 99;

// Turns the name record in `name` (16 bytes) into the sanitised name, in
// place: afterwards `name` holds a NUL-terminated text of 1 to 8
// characters, each a letter, a digit or "_". True when the name came out
// empty and is fallback_name (not a record that spells it).
bool sanitise_name(std::uint8_t* name);

// The name buffer a run keeps from graphic to graphic: the `got` bytes of
// the graphic's record (16 for a whole one, fewer where the names file
// ends) replace the start of `buffer` (16 bytes), and the rest keeps the
// previous graphic's name; then the result is sanitised. A zero buffer
// given no bytes gives fallback_name. True when the name came out empty,
// as sanitise_name says.
bool take_name_record(std::uint8_t* buffer, const std::uint8_t* record, std::size_t got);

// The output name for duplicate number 0 ("NAME.img") or 1 to 99
// ("NAMExx.img"). `out` holds output_name_size bytes.
void format_output_name(const char* sanitised, unsigned number, char* out);

enum class NameRule {
    exact,               // names differ when any byte differs
    case_blind_devices,  // A to Z equal a to z, and device names are taken
};

// True when Windows takes `name` (a file name, no directory part) for a
// device: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 in any case,
// whatever follows the first dot or colon, and with spaces before it;
// CONIN$ and CONOUT$ as whole names.
bool device_name(const char* name);

// True when the last part of the Windows path `path` is a device name (as
// device_name says): the part after the last slash or backslash, or
// after a drive's "X:"; so sub\CON, sub/NUL.png and C:AUX are devices.
bool device_path(const char* path);

// Whether the names `a` and `b` stand for the same file under `rule`.
bool same_name(const char* a, const char* b, NameRule rule);

// What a judge says of a candidate name.
enum class NameTaken { free, taken, failed };

enum class NameSearch {
    found,                // `out` holds the free name (the judge took it)
    too_many_duplicates,  // the base name and 01 to 99 are all taken
    failed,               // the judge failed on `out`
};

// Tries the base name, then the numbered names 01 to 99, asking `judge`
// of each (with `context`), until one is free. A free name is the judge's
// to keep: a file-system judge has created it, a set has added it.
NameSearch find_free_name(const char* sanitised, char* out,
                          NameTaken (*judge)(const char* name, void* context), void* context);

// The file-system judge: finds the first free output name of `sanitised`
// in the current directory by creating it exclusively (create_new_file),
// so that the creation alone decides whether a name is taken; nothing
// already there is opened, emptied or written through. On `found`, `fd`
// is open for writing on the new, empty file `out`; on `failed`, `out` is
// the name that could not be created.
NameSearch create_free_file(const char* sanitised, char* out, int& fd);

// The names given so far, in storage of the caller's.
struct NameSet {
    char (*names)[output_name_size];  // room for `capacity` names
    unsigned capacity;
    unsigned count = 0;
    NameRule rule = NameRule::case_blind_devices;
};

// Whether `name` is taken in `set`: one of its names is the same under its
// rule, or the rule takes device names and it is one.
bool name_taken(const NameSet& set, const char* name);

// Finds the first free output name of `sanitised` in `set` and adds it.
// `failed` when the set is full.
NameSearch choose_free_name(NameSet& set, const char* sanitised, char* out);

}  // namespace card

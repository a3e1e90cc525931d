// Temporary file names, the same on every platform but for the few
// characters that the platform's file names allow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

struct TemporaryNaming {
    char lead;               // the first character of every temporary name
    const char* letters;     // the characters the random part is made of
    const char* separators;  // the characters that end a directory part
    std::uint64_t seed;      // different for every process
};

// Creates a new file in the directory of `path` under a name exactly as
// long as `path`'s last part: the lead character, the start of that part,
// then up to six random letters. Tries up to 100 names; a name that is
// taken is never opened. The name goes to `temp` (max_path bytes).
// Returns the descriptor, or -1.
int create_temporary_file(const char* path, char* temp, const TemporaryNaming& naming);

}  // namespace card

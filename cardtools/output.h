// Putting a finished file in place: whole or not at all, and never over
// anything already there unless asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cardtools {

enum class WriteOutcome {
    written,
    exists,  // something of that name is there (a file, a folder, a link); left alone
    failed,  // `error` says why; nothing is left behind
};

// Writes `size` bytes to the new file `path`, created exclusively, so that
// nothing already there is opened, emptied or written through a link. With
// `overwrite`, writes a temporary file beside `path` and renames it over
// whatever is there, in one step. A file that cannot be written whole, to
// its close, is removed.
WriteOutcome write_output(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          bool overwrite, std::string& error);

// Makes the folder `path` and its parents; false with `error` when one
// cannot be made or something else is in the way.
bool make_folders(const std::string& path, std::string& error);

}  // namespace cardtools

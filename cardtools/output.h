// Putting a finished file in place: whole or not at all, and never over
// anything already there unless asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

enum class WriteOutcome {
    written,
    exists,  // something of that name is there (a file, a folder, a link); left alone
    failed,  // `error` says why; nothing is left behind
};

// What a report says of a file not written, after its name: "already
// exists; not overwritten", "cannot write: <error>"; "" when written.
std::string write_outcome_text(WriteOutcome outcome, const std::string& error);

// The system's text for the error number `error`, EIO's where it is 0.
std::string system_text(int error);

// Writes `size` bytes to the new file `path`, created exclusively, so that
// nothing already there is opened, emptied or written through a link. With
// `overwrite`, writes a temporary file beside `path` and renames it over
// whatever is there, in one step. A file that cannot be written whole, to
// its close, is removed (an output file, output_file.h).
WriteOutcome write_output(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          bool overwrite, std::string& error);

enum class FolderOutcome {
    made,    // every folder is there
    link,    // a link stands at `where`; nothing is made through it
    failed,  // `error` says why
};

// What a report says of folders not made, after the name of the folder
// (a link: the link's): "is a link; nothing is written through it",
// "cannot make the folder: <error>"; "" when made.
std::string folder_outcome_text(FolderOutcome outcome, const std::string& error);

// Makes the folder `out_dir` with its parents ("" : the current folder,
// made already), then each folder of `parts` below it, one at a time. A
// part already there must be a folder: a link there is refused, never
// followed, so that nothing is written outside `out_dir` through it. An
// `out_dir` that names a device (on Windows) fails.
FolderOutcome make_folders(const std::string& out_dir, const std::vector<std::string>& parts, std::string& where,
                           std::string& error);

// The first part of `path` that names a device where the system has
// device names (CON, NUL, ... on Windows), or "".
std::string device_part(const std::string& path);

}  // namespace cardtools

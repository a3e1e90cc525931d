// From the PATH arguments to the libraries to work on, in a fixed order:
// the arguments in their order, the libraries under a folder sorted by
// their path; and, before anything is written, each library's own folder
// under the output folder.
#pragma once

#include "names.h"

#include <filesystem>
#include <string>
#include <vector>

namespace cardtools {

namespace fs = std::filesystem;

struct LibraryEntry {
    std::string shown;     // the data file as messages name it
    fs::path data;         // the data file (.png, .pog or an old .dat)
    fs::path names;        // its names file (.pnm, or an old .nam); empty when none
    std::string names_taken;  // no names file, but its name is taken: "N.pnm is a FIFO"
    bool old_pair = false; // an old library: .dat records, .nam names, low resolution only
    bool found_in_folder = false;  // under a folder argument: no library there is passed over quietly
    std::vector<std::string> source_folders;  // the folders from the folder argument down to the data file's
    std::vector<std::string> out_folder;      // the output folder under -o, a part at a time (see plan_output_folders)
    std::string base;      // the base name
    std::string error;     // when not empty: no library, only this message ("PATH: what")
};

struct Collection {
    std::vector<LibraryEntry> libraries;  // and the arguments that found none, in order
};

// Looks up every argument: a folder is searched recursively; a data file
// (.png, .pog in any letter case) or an old .dat is taken as it is; any
// other name is tried as a base name (B.png, B.PNG, B.pog, B.POG). A
// folder beside a data file of its name is both: that library comes
// first, then the libraries in the folder. The output folders are
// planned under `rule` (plan_output_folders).
Collection collect_libraries(const std::vector<std::string>& arguments, card::NameRule rule);

// Gives each library its output folder: the folders it was found under
// and its base name, each made safe (safe_path_part), so that every path
// stays under the output folder; then, where two libraries would share a
// folder under `rule` (any letter case under the case-blind rule), the
// first keeps it and each later one gets "-2", "-3", ... after its last
// part: the first number that makes a folder no other library has.
void plan_output_folders(std::vector<LibraryEntry>& libraries, card::NameRule rule);

// The path `parts` make below the folder `out_dir` ("" : the current
// folder).
fs::path output_path(const std::string& out_dir, const std::vector<std::string>& parts);

// What stands at `p` that is no regular file, for a message: "a folder",
// "a FIFO", "a device", "a socket", "a link that leads nowhere"; "" when
// nothing is there or it is a regular file.
std::string kind_of(const fs::path& p);

// The text of a path, as messages show it and file calls take it (see
// native_text in system.h).
std::string path_text(const fs::path& p);

// A path from such a text.
fs::path text_path(const std::string& text);

}  // namespace cardtools

// From the PATH arguments to the libraries to work on, in a fixed order:
// the arguments in their order, the libraries under a folder sorted by
// their path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cardtools {

namespace fs = std::filesystem;

struct LibraryEntry {
    std::string shown;     // the data file as messages name it
    fs::path data;         // the data file (.png, .pog or an old .dat)
    fs::path names;        // its names file (.pnm, or an old .nam); empty when none
    bool old_pair = false; // an old library: .dat records, .nam names, low resolution only
    bool found_in_folder = false;  // under a folder argument: no library there is passed over quietly
    fs::path out_folder;   // relative output folder: <relative folder>/<base name>
    std::string base;      // the base name
    std::string error;     // when not empty: no library, only this message ("PATH: what")
};

struct Collection {
    std::vector<LibraryEntry> libraries;  // and the arguments that found none, in order
};

// Looks up every argument: a folder is searched recursively; a data file
// (.png, .pog in any letter case) or an old .dat is taken as it is; any
// other name is tried as a base name (B.png, B.PNG, B.pog, B.POG).
Collection collect_libraries(const std::vector<std::string>& arguments);

// The text of a path, as messages show it and file calls take it (see
// native_text in system.h).
std::string path_text(const fs::path& p);

// A path from such a text.
fs::path text_path(const std::string& text);

}  // namespace cardtools

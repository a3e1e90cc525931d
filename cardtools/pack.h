// cardtools pack: a library made from pictures. The pictures, or a folder
// of them, become the graphics in order; the library's two files are
// written to temporary files and put in place only when both are whole.
#pragma once

#include "picture_graphic.h"

#include <string>
#include <vector>

namespace cardtools {

struct PackOptions {
    std::string base;                 // -o: the library's base name
    std::string extension = "png";    // of the data file: png or pog
    std::string resolutions;          // -r: "l,m,h" and the like; "": the default
    card::ToneOptions tone;
    std::string names_file;           // --names
    bool overwrite = false;
    bool dry_run = false;
    bool quiet = false;
    std::vector<std::string> inputs;  // pictures, or one folder
};

// Runs the pack: messages on standard error, the summary on standard
// output; returns the exit status (0, or 1 when nothing was written).
int run_pack(const PackOptions& options);

}  // namespace cardtools

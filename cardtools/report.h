// The texts of what befell a library, as the subcommands' reports give
// them: "cardtools: PATH: what" lines, and the faults of a graphic.
#pragma once

#include "collect.h"
#include "job.h"
#include "memory_library.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

// "cardtools: PATH: what\n", the path as terminal text.
std::string message(const std::string& path, const std::string& what);

// "graphic 3 (HEART), high resolution: <what is wrong>", for graphic
// g.index named `file`.
std::string graphic_fault(const card::GraphicResult& g, const std::string& file, const card::Resolution& res);

// "no names file (PARTY.pnm)", for a library read without its names file;
// "no names file (PARTY.pnm is a FIFO)" where something else has its name.
std::string no_names_file(const LibraryEntry& e);

// Writes one output file (write_output) and reports a name in the way or
// a failed write in `r`; the other files go on either way.
void write_reported(Report& r, const std::string& path, const std::uint8_t* bytes, std::size_t size,
                    bool overwrite);

// Makes the folders of `parts` under the output folder `out_dir`
// (make_folders); false with the failure reported in `r`, the folder
// `shown` named unless a link was met.
bool make_folders_reported(Report& r, const std::string& out_dir, const std::vector<std::string>& parts,
                           const std::string& shown);

// Where the output folder `out_dir` names a device (on Windows), says so
// on standard error, once before any work, and returns true.
bool refuse_device_folder(const std::string& out_dir);

}  // namespace cardtools

// What every subcommand does first with a library: open its files, read
// its header, and choose the resolution the run works at.
#pragma once

#include "collect.h"
#include "job.h"
#include "load.h"
#include "memory_library.h"

#include <string>

namespace cardtools {

struct OpenedLibrary {
    LoadedLibrary lib;
    card::LibraryFacts facts;
    bool bad_header = false;  // read, but its header is not a library's
};

// Opens the library of `e` and reads its header. False with the failure
// reported in `r`; a file found in a folder that is no library is passed
// over (r.skipped). With `report_names`, a library without its names file
// is opened and reported as failed.
bool open_library(const LibraryEntry& e, OpenedLibrary& o, Report& r, bool report_names, Worker& w);

// Whether a read of the data file failed during the walk; reported in `r`.
bool read_failed(const LibraryEntry& e, const OpenedLibrary& o, Report& r);

// A library whose header gives graphics but no resolution to find them at.
constexpr char no_resolution[] = "holds no graphics at any resolution";

// The highest resolution the library holds, or nullptr.
const card::Resolution* highest_held(const card::LibraryFacts& f);

// The walk's faults that concern every graphic at once: false with the
// text of the fault in `what`.
bool walk_usable(const card::GraphicWalk& w, std::string& what);

// Opens the library of `e` (reporting a missing names file), picks the
// resolution of `letter` (L, M or H; 0: the highest the library holds)
// and starts the walk over its graphics. Returns that resolution, or
// nullptr with what went wrong reported in `r`.
const card::Resolution* open_walk(const LibraryEntry& e, char letter, OpenedLibrary& o, Report& r,
                                  card::GraphicWalk& walk, Worker& w);

}  // namespace cardtools

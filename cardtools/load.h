// A library's files read whole into memory, ready for the core's walk.
#pragma once

#include "collect.h"
#include "memory_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

struct LoadedLibrary {
    std::vector<std::uint8_t> data;   // the data file; for an old library, made up (see load_library)
    std::vector<std::uint8_t> names;
    bool has_names = false;
    card::MemoryLibrary memory;       // over the two vectors
    std::size_t old_tail = 0;         // old library: bytes of a last record cut short
};

// Reads the regular file `path` whole into `out`; a FIFO, a device or a
// folder is refused unread. On a failure `error` holds the system's text.
bool read_whole(const fs::path& path, std::vector<std::uint8_t>& out, std::string& error);

enum class LoadStatus { loaded, unreadable_data, unreadable_names };

// Reads the library's files. An old library's .dat (572-byte records, no
// header) is given the header and index of a library of low resolution
// only, so that the core's walk reads it: flags 1, the count of records
// (a last record cut short counts, and ends early). On a failure `error`
// holds the system's text.
LoadStatus load_library(const LibraryEntry& entry, LoadedLibrary& lib, std::string& error);

}  // namespace cardtools

// A library's files opened for the core's walk: the names file read (as
// much of it as 200 records take), the data file seen through a window of
// the worker's buffer, so that a file of any size costs at most the
// window. The header is read first, and alone: a file that is no library
// costs the read of its first bytes.
#pragma once

#include "collect.h"
#include "memory_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cardtools {

// The most memory a data file is read in. A library of 200 graphics at
// every resolution rarely takes more; a larger file is read through a
// window of this size, which moves on as the walk does.
constexpr std::size_t max_read_buffer = std::size_t{1} << 20;
static_assert(max_read_buffer >= card::min_window_size);

// The buffer a worker reads every data file in: as large as the largest
// file it has read so far, up to max_read_buffer. It is made once at that
// size, never grown by steps.
struct ReadBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

struct LoadedLibrary {
    LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    int fd = -1;                       // the data file, open until the library is done
    std::uint64_t position = 0;        // the data file's own position
    int read_error = 0;                // the system's error of a read that failed
    // An old library: the header made up for it, which stands before its
    // records (the data file's offset 0 is the library's offset 10).
    std::uint8_t made_header[card::header_size] = {};
    std::uint64_t shift = 0;
    std::uint8_t names[card::max_graphic_count * card::name_record_size] = {};
    bool has_names = false;
    card::DataWindow window;
    card::MemoryLibrary memory;        // over the window and `names`
};

// Reads the regular file `path` whole into `out`; a FIFO, a device or a
// folder is refused unread. On a failure `error` holds the system's text.
bool read_whole(const fs::path& path, std::vector<std::uint8_t>& out, std::string& error);

enum class LoadStatus { loaded, unreadable_data, unreadable_names };

// Opens the library's files. An old library's .dat (572-byte records, no
// header) is given the header and index of a library of low resolution
// only, so that the core's walk reads it: flags 1, the count of records
// (a last record cut short counts, and ends early). On a failure `error`
// holds the system's text.
LoadStatus load_library(const LibraryEntry& entry, LoadedLibrary& lib, ReadBuffer& buffer, std::string& error);

// The system's text for a read of the data file that failed during the
// walk (card::data_unreadable).
std::string read_error_text(const LoadedLibrary& lib);

}  // namespace cardtools

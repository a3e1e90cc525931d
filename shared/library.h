// The New Print Shop graphics library, as both programs read it.
//
// A library is two files with a common base name B:
//   data file   B.png, else B.pog  every graphic at up to three resolutions
//   names file  B.pnm              one 16-byte name record per graphic
// Graphic i is the i-th low-resolution record, the i-th block of each
// resolution and the i-th name record.
//
// Data file (every multi-byte number little-endian; count = graphic count):
//   offset               size         contents
//   0                    10           library header
//   10                   572 * count  low-resolution records, 52 rows of 11
//                                     bytes each, uncompressed
//   10 + 572 * count     4            resolution index: medium offset
//   14 + 572 * count     4            resolution index: high offset
//   where the index points            block area
//
// Library header:
//   byte 2     must be 0
//   byte 3     resolution flags: bit 0 low, bit 1 medium, bit 2 high;
//              bits 3 to 7 clear
//   byte 8     graphic count, 0 to 200
//   bytes 0, 1, 4 to 7 and 9 are not interpreted
//
// Block area: per graphic one medium and one high block, the two
// resolutions alternating; the index gives the first block of each.
// A block is a 16-bit length n followed by n bytes of graphic stream
// (run-length coded, see decoder.h).
//
// Names file: record i at offset 16 * i; bytes 0 to 7 hold the name,
// trailing spaces are padding; bytes 8 to 15 are not interpreted.
#pragma once

#include "input.h"

#include <cstddef>
#include <cstdint>

namespace card {

constexpr std::size_t header_size = 10;
constexpr std::size_t low_record_size = 572;
constexpr std::size_t name_record_size = 16;
constexpr unsigned max_graphic_count = 200;
constexpr std::size_t max_bitmap_size = 44 * 208;

// One row of the resolution table. The width is always 8 * bytes_per_row.
struct Resolution {
    char letter;              // L, M or H
    const char* word;         // "low", "medium" or "high"
    std::uint8_t flag;        // bit of the resolution flags
    std::uint16_t width;      // pixels per row
    std::uint16_t height;     // rows
    std::uint16_t bytes_per_row;
    int index_slot;           // byte of the resolution index; -1: low records
};

inline constexpr Resolution resolutions[] = {
    {'L', "low", 1, 88, 52, 11, -1},
    {'M', "medium", 2, 176, 104, 22, 0},
    {'H', "high", 4, 352, 208, 44, 4},
};

inline constexpr std::size_t bitmap_size(const Resolution& r)
{
    return std::size_t{r.bytes_per_row} * r.height;
}

// The data file's numbers, little-endian.
inline std::uint16_t little_endian_16(const std::uint8_t* b)
{
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

inline std::uint32_t little_endian_32(const std::uint8_t* b)
{
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

// Where the resolution index's entry for `res` (medium or high) stands in
// a library of `count` graphics. For 200 graphics it lies beyond the first
// 64 KiB of the file, so it is counted in 64 bits.
inline std::uint64_t index_entry_offset(unsigned count, const Resolution& res)
{
    return header_size + std::uint64_t{low_record_size} * count + static_cast<std::uint64_t>(res.index_slot);
}

// The row for `letter` (upper case), or nullptr.
const Resolution* find_resolution(char letter);

struct LibraryHeader {
    std::uint8_t bytes[header_size] = {};
};

inline std::uint8_t resolution_flags(const LibraryHeader& h) { return h.bytes[3]; }
inline std::uint8_t graphic_count(const LibraryHeader& h) { return h.bytes[8]; }

// An old library's data file (".dat": the low-resolution records back to
// back, with no header) seen as a library: the header that stands before
// its bytes. It holds the low resolution only, and one graphic for every
// record begun: a last record cut short is a graphic of its own, whose
// block the data file ends inside, as in a library cut short. More records
// than a library holds give a count past 200 (201 to 255), so the header
// is not valid.
inline LibraryHeader old_library_header(std::uint64_t data_size)
{
    LibraryHeader h;
    std::uint64_t records = (data_size + low_record_size - 1) / low_record_size;
    h.bytes[3] = 1;  // resolution flags: low only
    h.bytes[8] = static_cast<std::uint8_t>(records > 255 ? 255 : records);
    return h;
}

// An open library. Make it static or value-initialised (its buffers and
// names then start at zero), so that no start-up code zeroes the name
// buffers again: a page is made only where a name is written.
struct GraphicsLibrary {
    InputFile data;
    char data_name[max_path];   // the name the data file was opened under
    InputFile names;
    char names_name[max_path];  // the name the names file was opened under
};

// The extensions of a library's files, in the order the open sequence
// tries them; each is tried in lower case, then in upper case.
inline constexpr const char* data_file_extensions[] = {".png", ".pog"};
inline constexpr const char* names_file_extension = ".pnm";

enum class OpenResult {
    opened,
    no_data_file,   // no data file under any base name
    no_names_file,  // lib.names_name: the names file looked for beside it
};

// Opens the data file and the names file of a library. The base names are
// tried in order; for each, the data file is looked for as B.png, B.PNG,
// B.pog, B.POG. The names file is then looked for as B.pnm, B.PNM under the
// base name the data file was found under. Only a regular file counts:
// anything else at one of these names (a directory, a FIFO, a device) is
// passed over as a name that cannot be opened, and so is a name too long
// for the name buffers (max_path). Both files are left at offset 0. On
// failure nothing stays open.
OpenResult open_library(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count);

// Reads the 10 header bytes at the start of the data file, leaving it at
// offset 10. Bytes that did not come stay zero.
ReadStatus read_library_header(GraphicsLibrary& lib, LibraryHeader& header);

// What the header of a library says of a run at a resolution, the first
// that applies, in this order.
enum class HeaderVerdict {
    usable,
    unreadable,          // the operating system failed the read
    low_only,            // low resolution only (flags 1), and M or H asked for
    wrong_file_type,     // shorter than a header, or not valid: byte 2 not
                         // zero, flags past 7, or more than 200 graphics
    resolution_missing,  // the library lacks the resolution asked for
};

// The verdict on `header`, read with `status`, for a run at `res`; with
// no resolution (nullptr), on the header alone: usable, unreadable or
// wrong_file_type. Every program and the page judge a header here.
HeaderVerdict header_verdict(const LibraryHeader& header, ReadStatus status, const Resolution* res);

// Reads the next 572 bytes of the data file into `record`.
ReadStatus read_low_resolution_record(GraphicsLibrary& lib, std::uint8_t* record);

}  // namespace card

// Writing a graphics library, on memory: the data file and the names file
// of library.h, laid out graphic by graphic into the caller's buffers.
//
// What the writer puts where:
//   header          the caller's bytes 0, 1, 4 to 7 and 9; byte 2 zero;
//                   byte 3 the resolution flags of what was packed; byte 8
//                   the graphic count
//   low records     the low-resolution bitmaps as they are (zero where low
//                   resolution is not packed: the records stand there
//                   whatever the flags say)
//   index           the offsets of graphic 0's medium and high blocks
//   block area      per graphic its medium block, then its high block, each
//                   a 16-bit length and the shortest stream (stream_encoder.h);
//                   a resolution that is not packed has blocks of length 0
//   names file      the 16-byte name records, in order
#pragma once

#include "library.h"
#include "stream_encoder.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The largest data file of `count` graphics.
constexpr std::size_t max_library_data_size(unsigned count)
{
    return header_size + std::size_t{low_record_size} * count + 8 +
           std::size_t{count} * (2 + max_stream_size(22 * 104) + 2 + max_stream_size(44 * 208));
}

struct LibraryWriter {
    std::uint8_t* data = nullptr;   // max_library_data_size(count) bytes
    std::uint8_t* names = nullptr;  // name_record_size * count bytes
    StreamWork* work = nullptr;
    std::uint8_t flags = 0;
    unsigned count = 0;
    unsigned added = 0;             // graphics written so far
    std::size_t at = 0;             // where the next block goes
};

// Starts a library of `count` graphics (at most max_graphic_count) at the
// resolutions of `flags` (bit 0 low, 1 medium, 2 high), with the header
// bytes of `header` that the format leaves to the writer.
void start_library(LibraryWriter& w, const LibraryHeader& header, std::uint8_t flags, unsigned count,
                   std::uint8_t* data, std::uint8_t* names, StreamWork& work);

// Adds the next graphic: its name record (16 bytes) and its bitmaps by row
// of `resolutions` (L, M, H); a bitmap is read only where its
// resolution's flag is set.
void add_graphic(LibraryWriter& w, const std::uint8_t* name_record, const std::uint8_t* const bitmaps[3]);

// The data file's size, once every graphic is added.
inline std::size_t library_data_size(const LibraryWriter& w) { return w.at; }

}  // namespace card

// The run-length decoder for medium- and high-resolution graphic streams,
// on bytes in memory. It knows no file: whoever reads the library hands it
// a block's stream bytes and learns how many the runs used.
//
// A graphic stream is a sequence of runs, each led by a control byte c.
// Runs take no notice of rows: a run may go on into the next row.
//
//   c            run       length k                     output       stream bytes
//   0x80..0xFF   zero      ((c & 0x7F) ^ 0x13) + 1      k x 0x00     1
//   0x00..0x1F   fill      ((c & 0x1F) ^ 0x15) + 1      k x 0xFF     1
//   0x20..0x3F   fill      ((c & 0x1F) ^ 0x15) + 1      k x 0x55     1
//   0x40..0x5F   fill      ((c & 0x1F) ^ 0x15) + 1      k x 0xAA     1
//   0x60..0x7F   literal   ((c & 0x1F) ^ 0x19) + 1      next k bytes 1 + k
//
// Zero runs are 1 to 128 bytes long, fill and literal runs 1 to 32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// The block length is tested only before each control byte, so the last
// literal run of a block may take up to this many bytes past its end.
constexpr std::size_t max_stream_overrun = 32;

struct StreamDecode {
    std::size_t used;     // stream bytes the runs took, control bytes included
    std::size_t decoded;  // bitmap bytes the runs describe, even past the bitmap
    bool ran_out;         // the span ended before a run the block asked for
                          // was whole; `used` is then the span's size
};

// Decodes the block of `length` stream bytes at `stream` into `image`, from
// its first byte on. `available` bytes are readable at `stream`: the block
// and what follows it, at least length + max_stream_overrun where the data
// holds that many, so that a last literal run is read in full; fewer only
// where the data ends. Nothing is written at or past `bitmap_bytes`; a
// stream that describes more is still used as its runs say. Bytes of
// `image` that the stream does not reach keep what they held.
StreamDecode decode_stream(const std::uint8_t* stream, std::size_t available, std::size_t length,
                           std::uint8_t* image, std::size_t bitmap_bytes);

}  // namespace card

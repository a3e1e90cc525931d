// The run-length decoder for medium- and high-resolution graphic streams.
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

#include "library.h"

#include <cstddef>
#include <cstdint>

namespace card {

struct DecodeResult {
    ReadStatus status;        // whether every stream byte the runs asked for came
    std::size_t decoded;      // bytes the stream describes, even past the bitmap
};

// Decodes the `length`-byte stream that follows in the data file into
// `image`, from its first byte on. Nothing is written at or past
// `bitmap_bytes`; a stream that describes more is still consumed as its
// runs say, so the data file ends up where the stream ends. The length is
// tested only before each control byte, so a literal run is read in full
// even where it reaches beyond `length`. Bytes of `image` that the stream
// does not reach keep what they held.
DecodeResult decode_graphic_stream(GraphicsLibrary& lib, std::uint16_t length, std::uint8_t* image,
                                   std::size_t bitmap_bytes);

}  // namespace card

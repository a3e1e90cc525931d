// PBM files of one graphic: raw P4, a set bit black, as in the bitmap.
//
//   "P4\n" width " " height "\n", then each row, (width + 7) / 8 bytes,
//   eight pixels a byte, the first in the top bit; bits past the last
//   pixel are 0.
//
// The graphic is enlarged by a block, as in png.h.
#pragma once

#include "png.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The size of the PBM file of `bitmap` enlarged by `block`.
std::size_t pbm_size(const Bitmap& bitmap, Block block);

// Writes that file to `out` (pbm_size bytes) and returns its size.
std::size_t write_pbm(const Bitmap& bitmap, Block block, std::uint8_t* out);

}  // namespace card

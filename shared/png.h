// PNG files of one graphic: a one-bit greyscale image, black where a bit of
// the bitmap is set, made of whole-number blocks of identical pixels.
//
// A PNG file (every number big-endian):
//   8 bytes   signature 89 50 4E 47 0D 0A 1A 0A
//   chunks    length (4), type (4), data (length), CRC-32 of type and data
//     IHDR  13  width, height, bit depth 1, colour type 0 (greyscale),
//               compression 0, filter 0, interlace 0
//     pHYs   9  pixels per metre across, pixels per metre down, unit 1
//     tRNS   2  the grey sample that is transparent: 1, white (optional)
//     IDAT   n  the zlib stream of the filtered rows
//     IEND   0
// A filtered row is a filter byte and the row's bytes, eight pixels a
// byte, the first pixel in the top bit; a greyscale sample 0 is black.
//
// png_encode writes the whole file, its zlib stream made by the writer of
// repeated rows (deflate.h), which knows that each graphic row is
// block.down identical rows: cardtools and the page both write their PNG
// files so. The parts it is
// made of serve a caller that deflates the filtered rows itself: the
// stream goes straight into the file's buffer, after the room the chunks
// before IDAT take, and the writer then puts the chunks around it.
#pragma once

#include "deflate.h"

#include <cstddef>
#include <cstdint>

namespace card {

// One graphic's bitmap: bytes_per_row * height bytes, row after row, eight
// pixels a byte, the first pixel in the top bit, a set bit black.
struct Bitmap {
    const std::uint8_t* bytes;
    unsigned width;
    unsigned height;
    unsigned bytes_per_row;
};

// The IMG header's pixel: 61 micrometres wide, 88 tall.
constexpr unsigned graphic_pixel_width_um = 61;
constexpr unsigned graphic_pixel_height_um = 88;

// How many output pixels across and down one graphic pixel becomes.
struct Block {
    unsigned across;
    unsigned down;
};

// The printed size of a graphic: its width on paper, in micrometres; its
// height follows from the true shape (W x 61 by H x 88 micrometres, scaled
// alike), whatever the blocks of its pixels. PNG says it in pHYs, SVG in
// its width and height. The default, 50 mm (about 2 in), is the size of a
// graphic on the front of a card or on a sign: two fit across A6, and it
// is what a word processor inserts.
constexpr std::uint32_t default_print_width_um = 50000;
constexpr std::uint32_t min_print_width_um = 1000;       // 1 mm
constexpr std::uint32_t max_print_width_um = 10000000;   // 10 m

// The printed height of a graphic `width` x `height` pixels printed
// `print_width_um` wide, in micrometres, rounded.
std::uint32_t print_height_um(unsigned width, unsigned height, std::uint32_t print_width_um);

// The true shape: 2 x 3 blocks, 61 x 88 micrometres to within 4 %
// (2:3 against 61:88), times `scale`; square: 1 x 1, times `scale`.
inline constexpr Block true_shape_block(unsigned scale) { return {2 * scale, 3 * scale}; }
inline constexpr Block square_block(unsigned scale) { return {scale, scale}; }

// Writes the `width` pixels at `src` (eight a byte, the first in the top
// bit), each repeated `across` times and inverted when `invert`, to `out`
// ((width * across + 7) / 8 bytes); bits past the last pixel are 0.
void widen_bits(const std::uint8_t* src, unsigned width, unsigned across, bool invert,
                std::uint8_t* out);

struct PngLayout {
    std::uint32_t width;        // output pixels across
    std::uint32_t height;       // output rows
    std::size_t row_size;       // one filtered row: filter byte + (width + 7) / 8
    std::size_t rows_size;      // all filtered rows: row_size * height
    std::uint32_t ppm_across;   // pHYs: output pixels per metre across
    std::uint32_t ppm_down;     // and down
};

// The layout of `bitmap` enlarged by `block`, printed `print_width_um`
// wide (between min_print_width_um and max_print_width_um). Both block
// sides are at least 1.
PngLayout png_layout(const Bitmap& bitmap, Block block,
                     std::uint32_t print_width_um = default_print_width_um);

// Writes the filtered rows of `bitmap` enlarged by `block` into `rows`
// (layout.rows_size bytes): each graphic row becomes block.down identical
// output rows, every one with filter 0 (none), the rows netpbm's pnmtopng
// gives zlib; deflated at zlib's default level they make no larger a file.
// Bits past the last pixel of a row are 0.
void png_filtered_rows(const Bitmap& bitmap, Block block, const PngLayout& layout,
                       std::uint8_t* rows);

// The bytes before the zlib stream: signature, IHDR, pHYs, tRNS when
// `transparent`, and IDAT's length and type.
inline constexpr std::size_t png_prefix_size(bool transparent)
{
    return 8 + (12 + 13) + (12 + 9) + (transparent ? 12 + 2 : 0) + 8;
}

// The bytes after the zlib stream: IDAT's CRC and IEND.
constexpr std::size_t png_suffix_size = 4 + 12;

// Completes the PNG file in `file`, whose zlib stream of `stream_size`
// bytes already stands at file + png_prefix_size(transparent): writes the
// chunks before it and after it. `file` holds png_prefix_size(transparent)
// + stream_size + png_suffix_size bytes; that size is returned.
std::size_t png_finish(const PngLayout& layout, bool transparent, std::uint8_t* file,
                       std::size_t stream_size);

// The most bytes png_encode writes for `bitmap` enlarged by `block`.
std::size_t png_max_size(const Bitmap& bitmap, Block block, bool transparent);

// The whole PNG file of `bitmap` enlarged by `block`, printed
// `print_width_um` wide, in `file` (png_max_size bytes); returns its size.
// `rows` is room for the filtered rows (png_layout's rows_size bytes);
// `work` is the deflate writer's, reused from file to file.
std::size_t png_encode(const Bitmap& bitmap, Block block, bool transparent, std::uint8_t* rows,
                       DeflateWork& work, std::uint8_t* file,
                       std::uint32_t print_width_um = default_print_width_um);

// The CRC-32 of PNG chunks (the zlib polynomial), continued from `crc`
// (0 to start).
std::uint32_t png_crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

}  // namespace card

// IMG output files: their layout, and writing one.
//
// An IMG file (GEM bit image, one plane, uncompressed rows) is a 16-byte
// header of eight big-endian 16-bit words:
//   word 0  version                          1
//   word 1  header length in words           8
//   word 2  bit planes                       1
//   word 3  pattern definition length        2
//   word 4  pixel width in micrometres       61
//   word 5  pixel height in micrometres      88
//   word 6  scan-line width in pixels        88, 176 or 352
//   word 7  number of scan lines             52, 104 or 208 (low byte only)
// followed by one bit-string item per scan line:
//   0x80, n (the bytes per row), the n bytes of the row.
// Nothing follows the last row; no other item is ever written.
#pragma once

#include "library.h"
#include "names.h"

#include <cstddef>
#include <cstdint>

namespace card {

constexpr std::size_t img_header_size = 16;
constexpr std::size_t max_img_file_size = img_header_size + 208 * (2 + 44);

inline constexpr std::size_t img_file_size(const Resolution& res)
{
    return img_header_size + std::size_t{res.height} * (2 + res.bytes_per_row);
}

// Lays out the IMG file of the bitmap in `image` at `res` in `out`, which
// holds at least img_file_size(res) bytes, and returns that size.
std::size_t build_img_file(const std::uint8_t* image, const Resolution& res, std::uint8_t* out);

// The same file laid out in place, over a bitmap at the start of `buffer`
// (max_img_file_size bytes): the rows move up to make room for the header
// and the items' two bytes each. Returns img_file_size(res).
std::size_t lay_out_img_file(std::uint8_t* buffer, const Resolution& res);

// Undoes lay_out_img_file: the bitmap is back at the start of `buffer`,
// byte for byte; the bytes after it are left as the file had them.
void put_back_bitmap(std::uint8_t* buffer, const Resolution& res);

// An IMG file being made: created by the name search (names.h), then
// written and closed here.
struct OutputFile {
    int fd = -1;
    char name[output_name_size] = {};
};

// Writes the IMG file of the bitmap at the start of `buffer`
// (max_img_file_size bytes) to `out` with one write and closes it, as an
// output file (output_file.h): when any byte cannot be written, or the
// close fails, the incomplete file is removed and false is returned. The
// file is laid out in the buffer itself, so that no second copy of the
// graphic takes memory, and the bitmap is put back afterwards.
bool write_img_file(OutputFile& out, std::uint8_t* buffer, const Resolution& res);

}  // namespace card

// IMG output files: naming them after the graphics and writing them.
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

// The name given when a record's name comes out empty.
inline constexpr char fallback_name[] = "UNNAMED";

// Turns the name record in `name` (16 bytes) into the sanitised name, in
// place: bytes 0 to 7, cut at the first NUL or at the spaces after the
// last ASCII letter or digit, every other byte made "_". An empty result
// becomes fallback_name. Afterwards `name` holds a NUL-terminated text of
// at most 8 characters, each a letter, a digit or "_".
void sanitise_name(std::uint8_t* name);

// The output name for duplicate number 0 ("NAME.img") or 1 to 99
// ("NAMExx.img", the first six characters of the name, then two digits).
// `out` holds at least 16 bytes.
void format_output_name(const char* sanitised, unsigned number, char* out);

struct OutputFile {
    int fd = -1;
    char name[16] = {};
};

enum class NameChoice { created, names_unreadable, too_many_duplicates, create_failed };

// Reads the next name record of the library into `name_buffer`, sanitises
// it and creates the first free output file in the current directory: the
// base name, then the numbered names 01 to 99. The file is created
// exclusively, and that alone decides whether a name is taken: anything
// of that name (a file, a directory, a link, dangling or not, a FIFO) is
// taken, and nothing there is ever opened, emptied or written through;
// so is a name the platform keeps for a device. A names file that has run
// out leaves the previous name in the buffer, and the graphic is named
// after it.
// On `created`, out.fd is open for writing; on `create_failed` out.name
// holds the name that could not be created.
NameChoice choose_output_name(GraphicsLibrary& lib, std::uint8_t* name_buffer, OutputFile& out);

// Writes the IMG file of `image` at `res` to `out` with one write and
// closes it. When any byte cannot be written, or the close fails, the
// incomplete file is removed and false is returned.
bool write_img_file(OutputFile& out, const std::uint8_t* image, const Resolution& res);

}  // namespace card

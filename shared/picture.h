// Reading a picture, from its bytes in memory, to one grey value a pixel,
// transparent pixels made white.
//
//   PNG (every colour type and bit depth, interlaced, tRNS and alpha),
//   JPEG, GIF (its first frame), BMP   read by stb_image; pHYs read here
//   PBM, plain (P1) and raw (P4)       read here, a set bit black
//   GEM IMG as cardlux writes it        read here: its 16-byte header
//                                       (version, 8 header words, 1
//                                       plane, ...) and rows of bit-string
//                                       items 0x80 n, n bytes
//   SVG as cardtools export writes it   read here (svg.h), a pixel of the
//                                       viewBox a pixel; any other file
//                                       that begins with "<" (after
//                                       blanks) is an SVG of another kind
//
// The kind is told by the bytes, never by the file's name. Every picture
// is held whole, at most max_picture_side pixels each way and
// max_picture_pixels in all; a header that claims more is refused before
// anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// The largest picture that export writes, H in true shape enlarged 16
// times (11264 x 9984 pixels), lies within both.
constexpr unsigned max_picture_side = 16384;
constexpr std::size_t max_picture_pixels = std::size_t{1} << 27;

struct Picture {
    std::uint8_t* grey = nullptr;  // width * height values, row after row; 0 black, 255 white
    unsigned width = 0;
    unsigned height = 0;
    // The picture's pixel size, when it says: pixels per metre across and
    // down (unit 1), or only their ratio (unit 0).
    bool has_density = false;
    std::uint8_t density_unit = 0;
    std::uint32_t per_metre_across = 0;
    std::uint32_t per_metre_down = 0;
    std::size_t histogram[256] = {};  // how many pixels hold each grey value
};

enum class PictureStatus {
    read,
    empty,        // no bytes at all
    unknown,      // not a kind of picture this reader knows
    too_large,    // its size is beyond the limits above
    damaged,      // a picture of a known kind that cannot be read whole
    no_memory,
    other_svg,    // an SVG, or other XML, not laid out as export writes it
};

struct PictureResult {
    PictureStatus status = PictureStatus::read;
    const char* detail = "";  // for `damaged`: what the reader said
    std::size_t at = 0;       // for `other_svg`: the first byte that differs
};

// Reads the `size` bytes at `bytes` into `picture`, whose grey values are
// then the caller's to free with free_picture.
PictureResult read_picture(const std::uint8_t* bytes, std::size_t size, Picture& picture);

void free_picture(Picture& picture);

}  // namespace card

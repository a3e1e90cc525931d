// The part of img_file.h that needs no file: the IMG file's bytes, built
// in memory.
#include "img_file.h"

#include <cstring>

namespace card {

static std::uint8_t* put_word(std::uint8_t* at, unsigned value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
    return at + 2;
}

std::size_t build_img_file(const std::uint8_t* image, const Resolution& res, std::uint8_t* out)
{
    std::uint8_t* at = out;
    at = put_word(at, 1);                  // version
    at = put_word(at, 8);                  // header length in words
    at = put_word(at, 1);                  // bit planes
    at = put_word(at, 2);                  // pattern definition length
    at = put_word(at, 61);                 // pixel width in micrometres
    at = put_word(at, 88);                 // pixel height in micrometres
    at = put_word(at, res.width);          // scan-line width in pixels
    at = put_word(at, res.height & 0xFFu); // number of scan lines
    for (unsigned row = 0; row < res.height; ++row) {
        *at++ = 0x80;                      // bit string
        *at++ = static_cast<std::uint8_t>(res.bytes_per_row);
        std::memcpy(at, image + std::size_t{row} * res.bytes_per_row, res.bytes_per_row);
        at += res.bytes_per_row;
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace card

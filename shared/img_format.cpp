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

// The file's 16-byte header at `out`.
static void put_header(const Resolution& res, std::uint8_t* out)
{
    std::uint8_t* at = out;
    at = put_word(at, 1);                  // version
    at = put_word(at, 8);                  // header length in words
    at = put_word(at, 1);                  // bit planes
    at = put_word(at, 2);                  // pattern definition length
    at = put_word(at, 61);                 // pixel width in micrometres
    at = put_word(at, 88);                 // pixel height in micrometres
    at = put_word(at, res.width);          // scan-line width in pixels
    put_word(at, res.height & 0xFFu);      // number of scan lines
}

// Where row `row`'s bit-string item begins in the file.
static std::size_t item_at(unsigned row, std::size_t row_bytes)
{
    return img_header_size + std::size_t{row} * (2 + row_bytes);
}

std::size_t build_img_file(const std::uint8_t* image, const Resolution& res, std::uint8_t* out)
{
    put_header(res, out);
    for (unsigned row = 0; row < res.height; ++row) {
        std::uint8_t* item = out + item_at(row, res.bytes_per_row);
        item[0] = 0x80;                    // bit string
        item[1] = static_cast<std::uint8_t>(res.bytes_per_row);
        std::memcpy(item + 2, image + std::size_t{row} * res.bytes_per_row, res.bytes_per_row);
    }
    return img_file_size(res);
}

// Copies a row of `n` bytes (at least 8) that may overlap where it goes:
// every word of it is loaded before any is stored, the last word
// overlapping the one before where n is not a multiple of 8. With n known
// here the words stay in registers.
template <std::size_t n>
static void move_row(std::uint8_t* to, const std::uint8_t* from)
{
    static_assert(n >= 8);
    constexpr std::size_t words = (n + 7) / 8;
    std::uint64_t word[words];
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(&word[i], from + (i + 1 < words ? 8 * i : n - 8), 8);
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(to + (i + 1 < words ? 8 * i : n - 8), &word[i], 8);
}

// The rows move by whole rows of a size known here. Each row is read
// whole before its item is written, as the item may overlap the row where
// it was; the rows not yet moved lie below every item written before them.
template <std::size_t row_bytes>
static void spread_rows(std::uint8_t* buffer, unsigned height)
{
    for (unsigned row = height; row-- > 0;) {
        std::uint8_t* item = buffer + item_at(row, row_bytes);
        move_row<row_bytes>(item + 2, buffer + std::size_t{row} * row_bytes);
        item[0] = 0x80;
        item[1] = static_cast<std::uint8_t>(row_bytes);
    }
}

template <std::size_t row_bytes>
static void gather_rows(std::uint8_t* buffer, unsigned height)
{
    for (unsigned row = 0; row < height; ++row)
        move_row<row_bytes>(buffer + std::size_t{row} * row_bytes, buffer + item_at(row, row_bytes) + 2);
}

std::size_t lay_out_img_file(std::uint8_t* buffer, const Resolution& res)
{
    switch (res.bytes_per_row) {
    case 11:
        spread_rows<11>(buffer, res.height);
        break;
    case 22:
        spread_rows<22>(buffer, res.height);
        break;
    case 44:
        spread_rows<44>(buffer, res.height);
        break;
    default:
        for (unsigned row = res.height; row-- > 0;) {
            std::uint8_t* item = buffer + item_at(row, res.bytes_per_row);
            std::memmove(item + 2, buffer + std::size_t{row} * res.bytes_per_row, res.bytes_per_row);
            item[0] = 0x80;
            item[1] = static_cast<std::uint8_t>(res.bytes_per_row);
        }
    }
    put_header(res, buffer);
    return img_file_size(res);
}

void put_back_bitmap(std::uint8_t* buffer, const Resolution& res)
{
    switch (res.bytes_per_row) {
    case 11:
        gather_rows<11>(buffer, res.height);
        break;
    case 22:
        gather_rows<22>(buffer, res.height);
        break;
    case 44:
        gather_rows<44>(buffer, res.height);
        break;
    default:
        for (unsigned row = 0; row < res.height; ++row)
            std::memmove(buffer + std::size_t{row} * res.bytes_per_row, buffer + item_at(row, res.bytes_per_row) + 2,
                         res.bytes_per_row);
    }
}

}  // namespace card

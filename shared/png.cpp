#include "png.h"

#include <cstring>

namespace card {

// `pixels` over `micrometres`, in pixels per metre, rounded.
static std::uint32_t per_metre(std::uint64_t pixels, std::uint64_t micrometres)
{
    return static_cast<std::uint32_t>((2000000u * pixels / micrometres + 1) / 2);
}

std::uint32_t print_height_um(unsigned width, unsigned height, std::uint32_t print_width_um)
{
    std::uint64_t num = std::uint64_t{print_width_um} * height * graphic_pixel_height_um;
    std::uint64_t den = std::uint64_t{width} * graphic_pixel_width_um;
    return static_cast<std::uint32_t>((2 * num / den + 1) / 2);
}

PngLayout png_layout(const Bitmap& bitmap, Block block, std::uint32_t print_width_um)
{
    PngLayout l{};
    l.width = bitmap.width * block.across;
    l.height = bitmap.height * block.down;
    l.row_size = 1 + (std::size_t{l.width} + 7) / 8;
    l.rows_size = l.row_size * l.height;
    // Down, from the true height unrounded: H x down pixels over
    // print width x (H x 88) / (W x 61).
    l.ppm_across = per_metre(l.width, print_width_um);
    l.ppm_down = per_metre(std::uint64_t{block.down} * bitmap.width * graphic_pixel_width_um,
                           std::uint64_t{print_width_um} * graphic_pixel_height_um);
    return l;
}

// Each byte's eight bits, each twice: the true shape's width.
struct Doubled {
    std::uint16_t bits[256];
};

static constexpr Doubled make_doubled()
{
    Doubled d{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned wide = 0;
        for (int bit = 7; bit >= 0; --bit)
            wide = (wide << 2) | (((b >> bit) & 1u) * 3u);
        d.bits[b] = static_cast<std::uint16_t>(wide);
    }
    return d;
}

static constexpr Doubled doubled = make_doubled();

void widen_bits(const std::uint8_t* src, unsigned width, unsigned across, bool invert,
                std::uint8_t* out)
{
    const unsigned flip = invert ? 0xFFu : 0u;
    const unsigned bytes = (width + 7) / 8;
    if (across == 1) {
        for (unsigned i = 0; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(src[i] ^ flip);
    } else if (across == 2 && width % 8 == 0) {
        for (unsigned i = 0; i < bytes; ++i) {
            std::uint16_t wide = doubled.bits[(src[i] ^ flip) & 0xFFu];
            out[2 * i] = static_cast<std::uint8_t>(wide >> 8);
            out[2 * i + 1] = static_cast<std::uint8_t>(wide);
        }
    } else {
        std::memset(out, 0, (std::size_t{width} * across + 7) / 8);
        std::size_t at = 0;  // output bit
        for (unsigned x = 0; x < width; ++x) {
            bool one = (((src[x / 8] ^ flip) >> (7 - x % 8)) & 1u) != 0;
            if (!one) {
                at += across;
                continue;
            }
            for (unsigned k = 0; k < across; ++k, ++at)
                out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | (0x80u >> (at % 8)));
        }
    }
    // Bits past the last pixel are 0.
    std::size_t total = std::size_t{width} * across;
    if (total % 8 != 0)
        out[total / 8] = static_cast<std::uint8_t>(out[total / 8] & (0xFF00u >> (total % 8)));
}

void png_filtered_rows(const Bitmap& bitmap, Block block, const PngLayout& layout,
                       std::uint8_t* rows)
{
    // Every byte is written: widen_bits writes each row whole.
    std::uint8_t* row = rows;
    for (unsigned y = 0; y < bitmap.height; ++y) {
        row[0] = 0;  // filter none
        // A set bit is black, and black is the grey sample 0.
        widen_bits(bitmap.bytes + std::size_t{y} * bitmap.bytes_per_row, bitmap.width,
                   block.across, true, row + 1);
        row += layout.row_size;
        // The same row again, whole: zlib finds it one row back.
        for (unsigned k = 1; k < block.down; ++k, row += layout.row_size)
            std::memcpy(row, row - layout.row_size, layout.row_size);
    }
}

static RepeatedRows repeated_rows(const Bitmap& bitmap, Block block, const PngLayout& layout,
                                  const std::uint8_t* rows)
{
    return {rows, layout.row_size, bitmap.height, block.down, block.across};
}

std::size_t png_max_size(const Bitmap& bitmap, Block block, bool transparent)
{
    PngLayout layout = png_layout(bitmap, block);
    return png_prefix_size(transparent) + zlib_repeated_rows_bound(repeated_rows(bitmap, block, layout, nullptr)) +
           png_suffix_size;
}

std::size_t png_encode(const Bitmap& bitmap, Block block, bool transparent, std::uint8_t* rows,
                       DeflateWork& work, std::uint8_t* file, std::uint32_t print_width_um)
{
    PngLayout layout = png_layout(bitmap, block, print_width_um);
    png_filtered_rows(bitmap, block, layout, rows);
    std::size_t stream = zlib_repeated_rows(repeated_rows(bitmap, block, layout, rows), work,
                                            file + png_prefix_size(transparent));
    return png_finish(layout, transparent, file, stream);
}

// The CRC-32 eight bytes at a time ("slicing by 8"): entry[k][b] is the
// CRC of byte b followed by k zero bytes.
struct CrcTable {
    std::uint32_t entry[8][256];
};

static constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[0][n] = c;
    }
    for (unsigned k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            t.entry[k][n] = t.entry[0][t.entry[k - 1][n] & 0xFFu] ^ (t.entry[k - 1][n] >> 8);
    return t;
}

static constexpr CrcTable crc_table = make_crc_table();

std::uint32_t png_crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    const auto& e = crc_table.entry;
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, bytes += 8) {
        std::uint32_t lo = c ^ (std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
        c = e[7][lo & 0xFFu] ^ e[6][(lo >> 8) & 0xFFu] ^ e[5][(lo >> 16) & 0xFFu] ^ e[4][lo >> 24] ^
            e[3][bytes[4]] ^ e[2][bytes[5]] ^ e[1][bytes[6]] ^ e[0][bytes[7]];
    }
    for (std::size_t i = 0; i < size; ++i)
        c = e[0][(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static std::uint8_t* put32(std::uint8_t* at, std::uint32_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
    return at + 4;
}

// A whole chunk whose data the caller writes after the returned position
// of its type; close_chunk then adds the CRC.
static std::uint8_t* open_chunk(std::uint8_t* at, std::uint32_t length, const char* type)
{
    at = put32(at, length);
    std::memcpy(at, type, 4);
    return at + 4;
}

static std::uint8_t* close_chunk(std::uint8_t* type, std::uint8_t* end)
{
    return put32(end, png_crc(0, type, static_cast<std::size_t>(end - type)));
}

std::size_t png_finish(const PngLayout& layout, bool transparent, std::uint8_t* file,
                       std::size_t stream_size)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t* at = file;
    std::memcpy(at, signature, sizeof signature);
    at += sizeof signature;

    std::uint8_t* type = at + 4;
    at = open_chunk(at, 13, "IHDR");
    at = put32(at, layout.width);   // width
    at = put32(at, layout.height);  // height
    *at++ = 1;                      // bit depth
    *at++ = 0;                      // colour type: greyscale
    *at++ = 0;                      // compression: deflate
    *at++ = 0;                      // filter method: adaptive
    *at++ = 0;                      // interlace: none
    at = close_chunk(type, at);

    type = at + 4;
    at = open_chunk(at, 9, "pHYs");
    at = put32(at, layout.ppm_across);  // pixels per unit, across
    at = put32(at, layout.ppm_down);    // pixels per unit, down
    *at++ = 1;                          // unit: the metre
    at = close_chunk(type, at);

    if (transparent) {
        type = at + 4;
        at = open_chunk(at, 2, "tRNS");
        *at++ = 0;  // the grey sample that is transparent, 16 bits: 1, white
        *at++ = 1;
        at = close_chunk(type, at);
    }

    type = at + 4;
    at = open_chunk(at, static_cast<std::uint32_t>(stream_size), "IDAT");
    at += stream_size;  // the caller's zlib stream, already in place
    at = close_chunk(type, at);

    type = at + 4;
    at = open_chunk(at, 0, "IEND");
    at = close_chunk(type, at);
    return static_cast<std::size_t>(at - file);
}

}  // namespace card

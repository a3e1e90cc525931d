#include "decoder.h"

#include <cstring>

namespace card {

namespace {

constexpr std::uint8_t fill_bytes[] = {0xFF, 0x55, 0xAA};

inline std::size_t zero_run_length(std::uint8_t c) { return ((c & 0x7Fu) ^ 0x13u) + 1; }
inline std::size_t fill_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x15u) + 1; }
inline std::size_t literal_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x19u) + 1; }
inline bool is_literal(std::uint8_t c) { return (c & 0xE0) == 0x60; }

// Copies 1 to 32 bytes with two fixed-size moves that may overlap, so
// that no byte outside [dst, dst + k) is written and no library call is
// made: the runs are short, and a call per run would cost more than the
// copy.
inline void copy_short(std::uint8_t* dst, const std::uint8_t* src, std::size_t k)
{
    if (k >= 16) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + k - 16, src + k - 16, 16);
    } else if (k >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + k - 8, src + k - 8, 8);
    } else if (k >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + k - 4, src + k - 4, 4);
    } else {
        dst[0] = src[0];
        dst[k / 2] = src[k / 2];
        dst[k - 1] = src[k - 1];
    }
}

// Sets 1 to 128 bytes to `value` in the same way.
inline void fill_short(std::uint8_t* dst, std::uint8_t value, std::size_t k)
{
    std::uint8_t pattern[16];
    std::memset(pattern, value, sizeof pattern);
    if (k >= 16) {
        for (std::size_t i = 0; i + 16 < k; i += 16)
            std::memcpy(dst + i, pattern, 16);
        std::memcpy(dst + k - 16, pattern, 16);
    } else {
        copy_short(dst, pattern, k);
    }
}

// Where the output goes and how much of the bitmap is left. Past the
// bitmap's end nothing is written: `at` stops at the end and `room` is 0.
struct Output {
    std::uint8_t* image;
    std::size_t bitmap_bytes;
    std::size_t out = 0;  // bytes the stream has described so far
    std::size_t room() const { return out < bitmap_bytes ? bitmap_bytes - out : 0; }
    std::uint8_t* at() const { return image + (bitmap_bytes - room()); }
};

// The length of a zero or fill run (c is not a literal control byte), and
// in `value` the byte it repeats.
inline std::size_t repeat_run(std::uint8_t c, std::uint8_t& value)
{
    if (c & 0x80) {
        value = 0x00;
        return zero_run_length(c);
    }
    value = fill_bytes[(c & 0x60) >> 5];
    return fill_run_length(c);
}

// A zero or fill run, clamped to the bitmap.
inline void put_run(Output& o, std::uint8_t c)
{
    std::uint8_t value;
    std::size_t k = repeat_run(c, value), room = o.room();
    std::memset(o.at(), value, k < room ? k : room);
    o.out += k;
}

}  // namespace

DecodeResult decode_graphic_stream(GraphicsLibrary& lib, std::uint16_t length, std::uint8_t* image,
                                   std::size_t bitmap_bytes)
{
    InputFile& in = lib.data;
    Output o{image, bitmap_bytes};
    std::uint32_t used = 0;
    while (used < length) {
        // While a whole run is sure to be in the read buffer (a control
        // byte and at most 32 literal bytes) and to fit in the bitmap (at
        // most 128 bytes), runs are decoded straight from the buffer with
        // no checks. The position is kept in locals, because the writes to
        // the image could otherwise alias it.
        const std::uint8_t* p = in.buffer + in.pos;
        const std::uint8_t* const end = in.buffer + in.len;
        std::size_t out = o.out;
        while (used < length && end - p > 32 && out + 128 <= bitmap_bytes) {
            std::uint8_t* dst = image + out;
            std::uint8_t c = *p++;
            ++used;
            std::size_t k;
            if (is_literal(c)) {
                k = literal_run_length(c);
                copy_short(dst, p, k);
                p += k;
                used += static_cast<std::uint32_t>(k);
            } else {
                std::uint8_t value;
                k = repeat_run(c, value);
                fill_short(dst, value, k);
            }
            out += k;
        }
        o.out = out;
        in.pos = static_cast<std::size_t>(p - in.buffer);
        if (used >= length)
            break;

        // Near the end of the buffer or of the bitmap: one run through the
        // reads that refill the buffer, with the output clamped.
        std::uint8_t c;
        if (!input_byte(in, c))
            return {read_status(in, 0, 1), o.out};
        ++used;
        if (!is_literal(c)) {
            put_run(o, c);
            continue;
        }
        std::size_t k = literal_run_length(c), room = o.room();
        std::size_t keep = k < room ? k : room;
        std::size_t got = input_read(in, o.at(), keep);
        if (got != keep)
            return {read_status(in, got, keep), o.out + got};
        if (keep < k) {
            // The bytes that fall past the bitmap are read and dropped, so
            // that the file stands where the stream says.
            std::uint8_t spill[32];
            got = input_read(in, spill, k - keep);
            if (got != k - keep)
                return {read_status(in, got, k - keep), o.out + keep + got};
        }
        o.out += k;
        used += static_cast<std::uint32_t>(k);
    }
    return {ReadStatus::complete, o.out};
}

}  // namespace card

#include "decoder.h"

#include <cstring>

namespace card {

namespace {

constexpr std::uint8_t fill_bytes[] = {0xFF, 0x55, 0xAA};

constexpr std::size_t zero_run_length(std::uint8_t c) { return ((c & 0x7Fu) ^ 0x13u) + 1; }
constexpr std::size_t fill_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x15u) + 1; }
constexpr std::size_t literal_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x19u) + 1; }
constexpr bool is_literal(std::uint8_t c) { return (c & 0xE0) == 0x60; }

// Copies 1 to 32 bytes exactly, with two fixed-size moves that may
// overlap: no byte outside [dst, dst + k) is written and no library call
// is made. For the last runs of the fast path, which may not spill.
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

// The block loop writes every run as a block of fixed size: 32 bytes for
// a literal run (its bytes and the stream bytes after them), 32 bytes for
// a zero or fill run of up to 32, and for a longer zero run four 32-byte
// stores that end exactly at its end. The bytes past a run's end are
// overwritten by the runs after it, so a run never branches on its length.
// What a block may leave past the end of the last run decoded is at most
// 31 bytes (spill_bytes).
constexpr std::size_t block_bytes = 32;
constexpr std::size_t spill_bytes = block_bytes - 1;

// The block loop runs while this much of the bitmap is left, room for
// the longest zero run.
constexpr std::size_t fast_bitmap_room = 128;

// ... and while more than this many stream bytes are left, both within the
// graphic's block and in the read buffer. When the loop stops, at least
// fast_stream_left - 32 of them remain in the buffer: the whole runs among
// them (a run takes at most 33 stream bytes, and gives at least one bitmap
// byte for every two) describe at least 32 bitmap bytes, or reach the end
// of the bitmap. The exact writes that decode them overwrite all that the
// last blocks spilled, so no spill stays past the stream's end, and none
// past the bitmap's: a block starts at least 128 bytes before it.
constexpr std::size_t fast_stream_left = 128;
static_assert((fast_stream_left - 32 - 32) / 2 >= spill_bytes);

inline void copy_block(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, block_bytes); }

inline void set_block(std::uint8_t* dst, std::uint8_t value) { std::memset(dst, value, block_bytes); }

// The byte a zero or fill run repeats, by the top three bits of its
// control byte (3 is the literal run, which repeats nothing).
constexpr std::uint8_t repeat_bytes[8] = {0xFF, 0x55, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};

// By control byte, the length of its run; and by the top three bits, a
// block of the byte a zero or fill run repeats.
struct RunTables {
    std::uint8_t lengths[256];
    std::uint8_t blocks[8][block_bytes];
};

constexpr RunTables make_run_tables()
{
    RunTables t{};
    for (unsigned c = 0; c < 256; ++c) {
        auto b = static_cast<std::uint8_t>(c);
        std::size_t k = c & 0x80 ? zero_run_length(b) : is_literal(b) ? literal_run_length(b) : fill_run_length(b);
        t.lengths[c] = static_cast<std::uint8_t>(k);
    }
    for (unsigned i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < block_bytes; ++j)
            t.blocks[i][j] = repeat_bytes[i];
    return t;
}

constexpr RunTables run_tables = make_run_tables();
constexpr const std::uint8_t* run_lengths = run_tables.lengths;
constexpr const std::uint8_t (*repeat_blocks)[block_bytes] = run_tables.blocks;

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
        // The block loop: runs straight from the read buffer as blocks of
        // fixed size, with no checks but the two limits below. The position
        // is kept in locals, because the writes to the image could
        // otherwise alias it.
        const std::uint8_t* p = in.buffer + in.pos;
        std::size_t left = in.len - in.pos;
        if (left > length - used)
            left = length - used;
        std::size_t out = o.out;
        if (left > fast_stream_left && out + fast_bitmap_room <= bitmap_bytes) {
            const std::uint8_t* const start = p;
            const std::uint8_t* const stop = p + (left - fast_stream_left);
            std::uint8_t* dst = image + out;
            std::uint8_t* const dst_stop = image + (bitmap_bytes - fast_bitmap_room);
            do {
                std::uint8_t c = p[0];
                if (c == 0x79) {
                    // A literal run of one byte, the commonest run of dense
                    // content, on a branch of its own.
                    dst[0] = p[1];
                    dst += 1;
                    p += 2;
                } else {
                    // Any other run: the block comes from the stream or
                    // from a row of the byte a zero or fill run repeats.
                    // The one branch, literal or not, lets the next
                    // control byte be read before this one is decoded,
                    // for a zero or fill run always takes one stream byte.
                    bool literal = is_literal(c);
                    std::size_t k = run_lengths[c];
                    const std::uint8_t* src = literal ? p + 1 : repeat_blocks[c >> 5];
                    copy_block(dst, src);
                    if (k > block_bytes) {
                        // A zero run of 33 to 128: blocks at 32 and 64 or
                        // less, and one that ends at the run's end.
                        std::size_t last = k - block_bytes;
                        set_block(dst + (last < 32 ? last : 32), 0);
                        set_block(dst + (last < 64 ? last : 64), 0);
                        set_block(dst + last, 0);
                    }
                    dst += k;
                    p += literal ? literal_run_length(c) + 1 : 1;
                }
            } while (p < stop && dst <= dst_stop);
            out = static_cast<std::size_t>(dst - image);
            used += static_cast<std::uint32_t>(p - start);
        }
        // The last runs in the buffer, as long as a whole run is sure to be
        // there and to fit in the bitmap, with exact writes: here a block
        // could spill past the stream's end.
        const std::uint8_t* const end = in.buffer + in.len;
        const std::uint8_t* const tail_start = p;
        std::size_t tail_left = static_cast<std::size_t>(end - p);
        if (tail_left > length - used)
            tail_left = length - used;
        const std::uint8_t* const tail_stop = p + tail_left;
        while (p < tail_stop && end - p > 32 && out + fast_bitmap_room <= bitmap_bytes) {
            std::uint8_t* dst = image + out;
            std::uint8_t c = *p++;
            std::size_t k;
            if (is_literal(c)) {
                k = literal_run_length(c);
                copy_short(dst, p, k);
                p += k;
            } else {
                std::uint8_t value;
                k = repeat_run(c, value);
                fill_short(dst, value, k);
            }
            out += k;
        }
        used += static_cast<std::uint32_t>(p - tail_start);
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

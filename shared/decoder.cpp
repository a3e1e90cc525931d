#include "decoder.h"

#include <cstring>

// The decoder in two halves: the run writers, which put one run into the
// image in one of four ways, and the walk over the control bytes, which
// picks the writer that is safe where it stands in the stream and in the
// bitmap. Far from both ends, a block is walked in one of three ways, by
// how dense its stream is: run by run with a branch on each run's kind
// (sparse content, whose branches are guessed right), two runs a step as
// words with no branch on the kind (short runs of random kind), or a word
// of four one-byte literal runs at a time (the densest content).

namespace card {

namespace {

// ---- The runs -------------------------------------------------------------

constexpr std::size_t zero_run_length(std::uint8_t c) { return ((c & 0x7Fu) ^ 0x13u) + 1; }
constexpr std::size_t fill_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x15u) + 1; }
constexpr std::size_t literal_run_length(std::uint8_t c) { return ((c & 0x1Fu) ^ 0x19u) + 1; }
constexpr bool is_literal(std::uint8_t c) { return (c & 0xE0) == 0x60; }

// The byte a zero or fill run repeats, by the top three bits of its
// control byte: 0xFF, 0x55 and 0xAA for the fill runs, 0x00 for the zero
// runs. Row 3 is the literal run, which repeats nothing.
constexpr std::uint8_t repeated_bytes[8] = {0xFF, 0x55, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr std::uint8_t repeated_byte(std::uint8_t c) { return repeated_bytes[c >> 5]; }

// The length of the run of any control byte.
constexpr std::size_t run_length(std::uint8_t c)
{
    return c & 0x80 ? zero_run_length(c) : is_literal(c) ? literal_run_length(c) : fill_run_length(c);
}

// ---- Run writers: fixed-size blocks ---------------------------------------

// The block writer puts every run down as a block of fixed size: 32 bytes
// for a literal run (its bytes and the stream bytes after them), 32 bytes
// for a zero or fill run of up to 32, and for a longer zero run four
// 32-byte stores that end exactly at its end. The bytes past a run's end
// are overwritten by the runs after it, so a run never branches on its
// length. What a block may leave past the end of the last run decoded is
// at most 31 bytes (spill_bytes).
constexpr std::size_t block_bytes = 32;
constexpr std::size_t spill_bytes = block_bytes - 1;

// By control byte, the length of its run; and by the top three bits, a
// block of the byte a zero or fill run repeats.
struct RunTables {
    std::uint8_t lengths[256];
    std::uint8_t blocks[8][block_bytes];
};

constexpr RunTables make_run_tables()
{
    RunTables t{};
    for (unsigned c = 0; c < 256; ++c)
        t.lengths[c] = static_cast<std::uint8_t>(run_length(static_cast<std::uint8_t>(c)));
    for (unsigned i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < block_bytes; ++j)
            t.blocks[i][j] = repeated_bytes[i];
    return t;
}

constexpr RunTables run_tables = make_run_tables();

inline void copy_block(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, block_bytes); }

inline void set_block(std::uint8_t* dst, std::uint8_t value) { std::memset(dst, value, block_bytes); }

// After the first block of a run of `k` bytes at dst: a zero run of 33 to
// 128 gets blocks at 32 and 64 or less, and one that ends at the run's
// end; then dst moves past the run.
inline void finish_run(std::uint8_t*& dst, std::size_t k)
{
    if (k > block_bytes) {
        std::size_t last = k - block_bytes;
        set_block(dst + (last < 32 ? last : 32), 0);
        set_block(dst + (last < 64 ? last : 64), 0);
        set_block(dst + last, 0);
    }
    dst += k;
}

// Writes the run of control byte c (at p) as blocks at dst; returns the
// stream bytes it takes. Reads up to 33 bytes from p and writes up to 32
// bytes past the run's end (never past dst + 128).
inline std::size_t block_run(std::uint8_t*& dst, const std::uint8_t* p)
{
    std::uint8_t c = p[0];
    if (c == 0x79) {
        // A literal run of one byte, the commonest run of dense content,
        // on a branch of its own.
        dst[0] = p[1];
        dst += 1;
        return 2;
    }
    // Any other run: the block comes from the stream or from a row of the
    // byte a zero or fill run repeats. The one branch, literal or not,
    // lets the next control byte be read before this one is decoded, for
    // a zero or fill run always takes one stream byte.
    bool literal = is_literal(c);
    std::size_t k = run_tables.lengths[c];
    const std::uint8_t* src = literal ? p + 1 : run_tables.blocks[c >> 5];
    copy_block(dst, src);
    finish_run(dst, k);
    return literal ? literal_run_length(c) + 1 : 1;
}

// ---- Run writers: words --------------------------------------------------

// The walk of short runs of random kind (below) puts a run of up to 8
// bytes down as one 8-byte word, made without a branch on the run's kind:
// the 8 stream bytes after the control byte, kept whole for a literal run
// and cleared for the others, or'ed with the word of the byte a zero or
// fill run repeats (0 for a literal run). A longer run takes the blocks
// of the block writer. Either way the bytes past the run's end are
// overwritten by the runs after it, as the blocks' are.
constexpr std::size_t word_bytes = 8;

// By control byte: the word of its repeated byte, the mask that keeps the
// stream bytes of a literal run, and a mask that is all ones where the
// stream byte after the control byte is the next control byte (a zero or
// fill run) and 0 after a literal run's control byte.
struct WordTables {
    std::uint64_t repeated[256];
    std::uint64_t literal[256];
    std::uint8_t one_byte_run[256];
};

constexpr WordTables make_word_tables()
{
    WordTables t{};
    for (unsigned c = 0; c < 256; ++c) {
        bool literal = is_literal(static_cast<std::uint8_t>(c));
        t.repeated[c] = literal ? 0 : repeated_bytes[c >> 5] * 0x0101010101010101ull;
        t.literal[c] = literal ? ~std::uint64_t{0} : 0;
        t.one_byte_run[c] = literal ? 0 : 0xFF;
    }
    return t;
}

constexpr WordTables word_tables = make_word_tables();

inline std::uint64_t run_word(const std::uint8_t* p)
{
    std::uint64_t stream;
    std::memcpy(&stream, p + 1, sizeof stream);
    return (stream & word_tables.literal[p[0]]) | word_tables.repeated[p[0]];
}

// Writes the run of control byte p[0], taken as `k` bytes long, at dst and
// moves dst past it: k is the run's length, or 0 for a word that only
// lands where the next run writes. Reads up to 33 bytes from p and writes
// up to 32 bytes past the run's end (never past dst + 128).
inline void word_run(std::uint8_t*& dst, const std::uint8_t* p, std::size_t k)
{
    std::uint64_t word = run_word(p);
    std::memcpy(dst, &word, sizeof word);
    if (k > word_bytes) [[unlikely]] {
        copy_block(dst, is_literal(p[0]) ? p + 1 : run_tables.blocks[p[0] >> 5]);
        finish_run(dst, k);
        return;
    }
    dst += k;
}

// The stream bytes each control byte takes, its own included: 1 + k for a
// literal run, 1 for the others.
constexpr std::uint8_t advance_of(std::uint8_t c)
{
    return static_cast<std::uint8_t>(is_literal(c) ? ((c ^ 0x19u) & 0x1Fu) + 2 : 1);
}

// The walk of short runs goes two runs a step: the run of a control byte
// and the run of the byte after it. That byte is the next control byte
// where the first run is a zero or fill run, which takes one stream byte;
// after a literal run's control byte it is not, and its word is written
// with length 0, where the next run writes. Writes the two at dst and
// moves dst past them; reads up to 34 bytes from p and writes up to 256
// past dst.
inline void pair_run(std::uint8_t*& dst, const std::uint8_t* p)
{
    std::uint64_t first_word = run_word(p), second_word = run_word(p + 1);
    std::size_t first_k = run_tables.lengths[p[0]];
    std::size_t second_k = run_tables.lengths[p[1]] & word_tables.one_byte_run[p[0]];
    if ((first_k | second_k) > word_bytes) [[unlikely]] {
        word_run(dst, p, first_k);
        word_run(dst, p + 1, second_k);
        return;
    }
    std::memcpy(dst, &first_word, word_bytes);
    std::memcpy(dst + first_k, &second_word, word_bytes);
    dst += first_k + second_k;
}

// A step's stream bytes, by the byte it starts at: the first run's
// advance, and the second's too where the first run takes one byte.
// Worked out for every byte of a stretch of stream at once (a loop that
// compilers vectorise), whether control byte or not, so that the walk goes
// from step to step with one load from this array and one add: the chain
// from one run to the next that bounded the walk of one run a step, paid
// here once for two runs wherever the first is a zero or fill run.
constexpr std::uint8_t pair_step_of(std::uint8_t c, std::uint8_t next)
{
    return static_cast<std::uint8_t>(is_literal(c) ? advance_of(c) : 1 + advance_of(next));
}

constexpr std::size_t stretch_bytes = 256;

// ---- Run writers: exact -----------------------------------------------------

// Copies 1 to 32 bytes exactly, with two fixed-size moves that may
// overlap: no byte outside [dst, dst + k) is written and no library call
// is made.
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

// Writes the run of control byte c (at p) exactly at dst, which has room
// for it; the whole run is at p. Returns the bitmap bytes it gives and
// in `taken` the stream bytes it takes.
inline std::size_t exact_run(std::uint8_t* dst, const std::uint8_t* p, std::size_t& taken)
{
    std::uint8_t c = p[0];
    std::size_t k = run_length(c);
    if (is_literal(c)) {
        copy_short(dst, p + 1, k);
        taken = 1 + k;
    } else {
        fill_short(dst, repeated_byte(c), k);
        taken = 1;
    }
    return k;
}

// ---- Run writers: clamped -------------------------------------------------

// Where the output goes and how much of the bitmap is left. Past the
// bitmap's end nothing is written: `at` stops at the end and `room` is 0.
struct Output {
    std::uint8_t* image;
    std::size_t bitmap_bytes;
    std::size_t out;  // bytes the stream has described so far
    std::size_t room() const { return out < bitmap_bytes ? bitmap_bytes - out : 0; }
    std::uint8_t* at() const { return image + (bitmap_bytes - room()); }
};

// Writes the run of control byte c, whose stream bytes after c are the
// `left` bytes at p, cut to what the bitmap has room for. Returns the
// stream bytes after c it takes; a literal run that finds fewer than it
// asks for takes and writes those, and sets `ran_out`.
inline std::size_t clamped_run(Output& o, std::uint8_t c, const std::uint8_t* p, std::size_t left,
                               bool& ran_out)
{
    std::size_t k = run_length(c), room = o.room();
    std::size_t keep = k < room ? k : room;
    if (!is_literal(c)) {
        std::memset(o.at(), repeated_byte(c), keep);
        o.out += k;
        return 0;
    }
    if (left < k) {
        // The data ends inside the run: the bytes there are what came.
        ran_out = true;
        k = left;
        keep = k < room ? k : room;
    }
    // The bytes that fall past the bitmap are taken and dropped, so that
    // the stream is used as its runs say.
    std::memcpy(o.at(), p, keep);
    o.out += k;
    return k;
}

// ---- The walk over the control bytes ---------------------------------------

// The block writer runs while this much of the bitmap is left, room for
// the longest zero run.
constexpr std::size_t fast_bitmap_room = 128;

// ... and while more than this many stream bytes are left, both within the
// block and in the span. When it stops, at least fast_stream_left - 34 of
// them remain (its last run starts before the limit, or in the walk of
// short runs one byte after it, and takes at most 33): the whole runs
// among them (a run takes at most 33 stream bytes, and gives at least one
// bitmap byte for every two) describe at least 31 bitmap bytes, or reach
// the end of the bitmap. The exact writes that decode them overwrite all
// that the last blocks spilled, so no spill stays past the stream's end,
// and none past the bitmap's: a block starts at least 128 bytes before it.
constexpr std::size_t fast_stream_left = 128;
static_assert((fast_stream_left - 34 - 32) / 2 >= spill_bytes);

// The walk of short runs, stretch by stretch: the steps of a stretch of
// stream bytes, then the runs that start in it, two a step. A step's
// second run may start at the stretch's end (or at `stop`); the next
// stretch starts past it. Both limits are those of the block writer's
// walk, tested after every step; a step writes as far as 256 bytes past
// dst, so steps go on while 128 more are left, single runs after that.
const std::uint8_t* pair_walk(const std::uint8_t* p, const std::uint8_t* stop, std::uint8_t*& dst_ref,
                              std::uint8_t* dst_stop)
{
    std::uint8_t* dst = dst_ref;
    std::uint8_t step[stretch_bytes];
    do {
        std::size_t left = static_cast<std::size_t>(stop - p);
        std::size_t n = left < stretch_bytes ? left : stretch_bytes;
        for (std::size_t j = 0; j < n; ++j)
            step[j] = pair_step_of(p[j], p[j + 1]);
        std::size_t i = 0;
        while (i < n && dst + fast_bitmap_room <= dst_stop) {
            pair_run(dst, p + i);
            i += step[i];
        }
        while (i < n && dst <= dst_stop) {
            word_run(dst, p + i, run_tables.lengths[p[i]]);
            i += advance_of(p[i]);
        }
        p += i;
    } while (p < stop && dst <= dst_stop);
    dst_ref = dst;
    return p;
}

// The walk of dense content, which is mostly literal runs of one byte:
// eight stream bytes at a time, as one word, and where they are four
// such runs (0x79 at every other byte), the four bytes are written at
// once; else one run by the block writer. The word is tested against
// patterns laid out as bytes, so the test does not depend on the order
// of bytes in a word. Four such runs take 8 stream bytes and give 4
// bitmap bytes, well within what the limits leave for one run.
constexpr std::uint8_t pair_mask_bytes[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
constexpr std::uint8_t pair_literal_bytes[8] = {0x79, 0, 0x79, 0, 0x79, 0, 0x79, 0};

inline std::uint64_t load_word(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

const std::uint8_t* dense_walk(const std::uint8_t* p, const std::uint8_t* stop, std::uint8_t*& dst_ref,
                               std::uint8_t* dst_stop)
{
    const std::uint64_t mask = load_word(pair_mask_bytes), literals = load_word(pair_literal_bytes);
    std::uint8_t* dst = dst_ref;
    do {
        if ((load_word(p) & mask) == literals) {
            dst[0] = p[1];
            dst[1] = p[3];
            dst[2] = p[5];
            dst[3] = p[7];
            dst += 4;
            p += 8;
        } else {
            p += block_run(dst, p);
        }
    } while (p < stop && dst <= dst_stop);
    dst_ref = dst;
    return p;
}

// Which walk a block takes, by how many stream bytes it has for each
// bitmap byte. Line drawings and structured content have well under one
// stream byte for every two bitmap bytes, in long runs whose branches
// are guessed right: the block writer. Runs of one to three bytes of
// random kind have about 0.7: two runs a step, no branch on the kind of
// run. One-byte literal runs alone have 2: four runs to a word.
enum class Walk { blocks, pairs, dense };

inline Walk choose_walk(std::size_t length, std::size_t bitmap_bytes)
{
    if (4 * length >= 7 * bitmap_bytes)
        return Walk::dense;
    if (5 * length >= 3 * bitmap_bytes)
        return Walk::pairs;
    return Walk::blocks;
}

}  // namespace

StreamDecode decode_stream(const std::uint8_t* stream, std::size_t available, std::size_t length,
                           std::uint8_t* image, std::size_t bitmap_bytes)
{
    const std::uint8_t* p = stream;
    const std::uint8_t* const end = stream + available;
    // The bytes of the block that are there.
    const std::uint8_t* const block_end = stream + (length < available ? length : available);
    std::size_t out = 0;

    // Blocks of fixed size, with no checks but the two limits. The
    // position is kept in locals, because the writes to the image could
    // otherwise alias it.
    if (block_end - p > static_cast<std::ptrdiff_t>(fast_stream_left) && fast_bitmap_room <= bitmap_bytes) {
        const std::uint8_t* const stop = block_end - fast_stream_left;
        std::uint8_t* dst = image;
        std::uint8_t* const dst_stop = image + (bitmap_bytes - fast_bitmap_room);
        switch (choose_walk(length, bitmap_bytes)) {
        case Walk::dense: p = dense_walk(p, stop, dst, dst_stop); break;
        case Walk::pairs: p = pair_walk(p, stop, dst, dst_stop); break;
        case Walk::blocks:
            do
                p += block_run(dst, p);
            while (p < stop && dst <= dst_stop);
            break;
        }
        out = static_cast<std::size_t>(dst - image);
    }

    // The last runs of the block, as long as a whole run is sure to be
    // there and to fit in the bitmap, with exact writes: here a block
    // could spill past the stream's end.
    while (p < block_end && end - p > 32 && out + fast_bitmap_room <= bitmap_bytes) {
        std::size_t taken;
        out += exact_run(image + out, p, taken);
        p += taken;
    }

    // Near the end of the data or of the bitmap: run by run, with every
    // read checked and the output clamped.
    Output o{image, bitmap_bytes, out};
    bool ran_out = false;
    while (static_cast<std::size_t>(p - stream) < length) {
        if (p == end) {
            ran_out = true;
            break;
        }
        std::uint8_t c = *p++;
        p += clamped_run(o, c, p, static_cast<std::size_t>(end - p), ran_out);
        if (ran_out)
            break;
    }
    return {static_cast<std::size_t>(p - stream), o.out, ran_out};
}

}  // namespace card

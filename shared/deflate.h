// A zlib stream (RFC 1950 around RFC 1951 deflate) of rows that come in
// runs of identical rows, as an enlarged picture's do.
//
// Only the first copy of a row is searched for matches, each candidate at
// its copy nearest to the byte; the row's other copies are back-references
// of the row's length, and a match one row back runs on through them.
// Matches shorter than 32 bytes wait a byte, as zlib's do, for a longer
// one to start there (shorter than 5 in the near parse).
//
// Two parses: the near one tries the byte before, the unit before and the
// row above alone, which on most pictures makes the smaller stream, as a
// short match far back costs more than the literals and runs it replaces;
// the other also looks up the starts of units in hash chains of the
// earlier first copies. Rows of units of one or two bytes take the near
// parse, and the chains' as well, measured first and written where
// smaller, where the near parse saw far matches that it passed by (marks
// that repeat far apart) or the stream is small; where it saw them and
// the chains' parse is the smaller, also the chains of every position
// (with the last position of each four bytes, for shorter matches), and
// that parse again with its matches priced by its own code: the smallest
// written. Wider units take the chains'.
//
// Blocks: each is written as the smallest of dynamic Huffman codes, the
// fixed codes and stored bytes, as zlib chooses; a block ends after at most
// deflate_block_symbols symbols (literals and matches), so that the work
// area has a fixed size whatever the picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

constexpr std::size_t deflate_window = 32768;
constexpr unsigned deflate_hash_bits = 14;
constexpr std::size_t deflate_block_symbols = 16384;
constexpr unsigned deflate_short_bits = 12;

// The match finder's hash chains (the near parse's table is the first
// quarter of `head`), the table of four bytes and a block's symbols. Made once and
// reused for every picture: nothing in it needs clearing between pictures.
struct DeflateWork {
    std::uint32_t head[std::size_t{1} << deflate_hash_bits];  // newest position + base per hash
    std::uint32_t prev[deflate_window];                       // the position before, same hash
    std::uint32_t short_head[std::size_t{1} << deflate_short_bits];  // the same of four bytes, the newest alone
    std::uint32_t base;  // added to positions, so that older pictures' entries are out of reach
    bool ready;          // head and prev hold nothing a position could match
    std::uint32_t symbols[deflate_block_symbols];  // a literal byte, or a match (deflate.cpp, push_match)
};

// The bytes of the stream, whole: `count` groups of `repeat` identical rows
// of `row_size` bytes each. Where a row is made of units of `step` bytes
// after its first byte (a byte of the bitmap, eight pixels, widened to
// `step` bytes),
// matches are looked for in the hash chains at the units' starts alone.
struct RepeatedRows {
    const std::uint8_t* rows;
    std::size_t row_size;
    unsigned count;
    unsigned repeat;
    unsigned step;
};

// The bytes the stream holds once inflated: row_size * count * repeat.
inline std::size_t inflated_size(const RepeatedRows& r)
{
    return r.row_size * r.count * r.repeat;
}

// The most bytes zlib_repeated_rows writes for `rows`.
std::size_t zlib_repeated_rows_bound(const RepeatedRows& rows);

// Writes the zlib stream of `rows` to `out` (zlib_repeated_rows_bound
// bytes) and returns its size. `work` needs no preparation; its `ready`
// flag false makes it start afresh.
std::size_t zlib_repeated_rows(const RepeatedRows& rows, DeflateWork& work, std::uint8_t* out);

}  // namespace card

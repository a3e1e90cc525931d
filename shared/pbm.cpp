/*
 * Builds a whole PBM file in memory; sizing and writing share pbm_head, so both count the same
 * header length.
 */
#include "pbm.h"

#include <cstdio>
#include <cstring>

namespace card {

static int pbm_head(const Bitmap& b, Block block, char* head, std::size_t size)
{
    return std::snprintf(head, size, "P4\n%u %u\n", b.width * block.across, b.height * block.down);
}

std::size_t pbm_size(const Bitmap& b, Block block)
{
    char head[32];
    // Rounded up to whole bytes: 10 pixels at 3 across are 30 bits, and (30 + 7) / 8 gives 4.
    std::size_t row = (std::size_t{b.width} * block.across + 7) / 8;
    return static_cast<std::size_t>(pbm_head(b, block, head, sizeof head)) +
           row * b.height * block.down;
}

std::size_t write_pbm(const Bitmap& b, Block block, std::uint8_t* out)
{
    char head[32];
    std::size_t n = static_cast<std::size_t>(pbm_head(b, block, head, sizeof head));
    std::memcpy(out, head, n);
    std::uint8_t* at = out + n;
    std::size_t row = (std::size_t{b.width} * block.across + 7) / 8;
    for (unsigned y = 0; y < b.height; ++y) {
        widen_bits(b.bytes + std::size_t{y} * b.bytes_per_row, b.width, block.across, false, at);
        at += row;
        // Each copy repeats the row just before `at`: with `down` 3, a row is widened once and
        // copied twice.
        for (unsigned k = 1; k < block.down; ++k, at += row)
            std::memcpy(at, at - row, row);
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace card

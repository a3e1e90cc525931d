/*
 * Makes repeatable benchmark input from a seeded generator: two functions return plain bitmaps
 * still to be encoded, the other two write control bytes themselves, which fixes where each run
 * ends.
 */
#include "content.h"

#include <random>

namespace bench {

fixture::Bytes line_drawing(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes bm(size, 0);
    // A mark is at most 6 bytes long, so this bound keeps its writes inside bm.
    for (std::size_t at = rng() % 64; at + 8 < size; at += 40 + rng() % 200) {
        std::size_t len = 1 + rng() % 6;
        for (std::size_t k = 0; k < len; ++k)
            bm[at + k] = k % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
    }
    return bm;
}

fixture::Bytes structured(std::size_t size, unsigned seed) { return fixture::mixed_bitmap(size, seed); }

fixture::Bytes short_runs(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes s;
    for (std::size_t done = 0; done < size;) {
        std::size_t k = 1 + rng() % 3;
        // Cuts the last run so the lengths add up to exactly size.
        if (k > size - done)
            k = size - done;
        auto kind = static_cast<unsigned>(rng() % 5);
        if (kind == 4) {
            s.push_back(static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19)));
            for (std::size_t i = 0; i < k; ++i)
                s.push_back(static_cast<std::uint8_t>(rng()));
        } else if (kind == 3) {
            s.push_back(static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)));
        } else {
            // Kind 1 with k = 3 gives 0x20 | (2 ^ 0x15) = 0x37.
            s.push_back(static_cast<std::uint8_t>(kind << 5 | ((k - 1) ^ 0x15)));
        }
        done += k;
    }
    return s;
}

fixture::Bytes one_byte_literals(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes s;
    for (std::size_t i = 0; i < size; ++i) {
        // The literal control byte for k = 1: 0x60 | (0 ^ 0x19).
        s.push_back(0x79);
        s.push_back(static_cast<std::uint8_t>(rng()));
    }
    return s;
}

}  // namespace bench

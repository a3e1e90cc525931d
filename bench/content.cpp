#include "content.h"

#include <random>

namespace bench {

fixture::Bytes line_drawing(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes bm(size, 0);
    for (std::size_t at = rng() % 64; at + 8 < size; at += 40 + rng() % 200) {
        std::size_t len = 1 + rng() % 6;
        for (std::size_t k = 0; k < len; ++k)
            bm[at + k] = k % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
    }
    return bm;
}

fixture::Bytes one_byte_literals(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes s;
    for (std::size_t i = 0; i < size; ++i) {
        s.push_back(0x79);
        s.push_back(static_cast<std::uint8_t>(rng()));
    }
    return s;
}

}  // namespace bench

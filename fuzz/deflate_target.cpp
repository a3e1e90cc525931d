// Fuzz target: the deflate writer of repeated rows on any rows. Every
// stream it makes is inflated by zlib and must give back the rows exactly,
// within the writer's bound.
//
// Input: bytes 0 and 1, the row size less 2 (little-endian, 14 bits, so
// rows of 2 to 16385 bytes); byte 2, the copies of each row (1 + bits 0-2)
// and the unit of the chains (1 + bits 3-4); then the distinct rows, as
// many whole rows as there are.
#include "deflate.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t row_size = 2 + (data[0] | std::size_t{data[1] & 0x3Fu} << 8);
    const unsigned repeat = 1 + (data[2] & 7u);
    const unsigned step = 1 + ((data[2] >> 3) & 3u);
    const std::size_t count = (size - 3) / row_size;
    if (count == 0)
        return 0;
    std::vector<std::uint8_t> rows;
    rows.reserve(count * repeat * row_size);
    for (std::size_t r = 0; r < count; ++r)
        for (unsigned k = 0; k < repeat; ++k)
            rows.insert(rows.end(), data + 3 + r * row_size, data + 3 + (r + 1) * row_size);
    static auto work = [] {
        auto w = std::make_unique<card::DeflateWork>();
        w->ready = false;
        return w;
    }();
    card::RepeatedRows in{rows.data(), row_size, static_cast<unsigned>(count), repeat, step};
    const std::size_t bound = card::zlib_repeated_rows_bound(in);
    std::vector<std::uint8_t> out(bound);
    const std::size_t n = card::zlib_repeated_rows(in, *work, out.data());
    if (n > bound)
        std::abort();
    std::vector<std::uint8_t> back(rows.size() + 1);
    uLongf got = static_cast<uLongf>(back.size());
    if (uncompress(back.data(), &got, out.data(), static_cast<uLong>(n)) != Z_OK || got != rows.size() ||
        std::memcmp(back.data(), rows.data(), got) != 0)
        std::abort();
    return 0;
}

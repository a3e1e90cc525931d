#include "library_writer.h"

#include <cstring>

namespace card {

static void put_16(std::uint8_t* at, std::size_t v)
{
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

static void put_32(std::uint8_t* at, std::size_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void start_library(LibraryWriter& w, const LibraryHeader& header, std::uint8_t flags, unsigned count,
                   std::uint8_t* data, std::uint8_t* names, StreamWork& work)
{
    w = LibraryWriter{data, names, &work, flags, count, 0, 0};
    std::memcpy(data, header.bytes, header_size);
    data[2] = 0;                                    // must be 0
    data[3] = flags;                                // resolution flags
    data[8] = static_cast<std::uint8_t>(count);     // graphic count
    std::size_t index = header_size + std::size_t{low_record_size} * count;
    std::memset(data + header_size, 0, index - header_size);
    w.at = index + 8;
    // The first medium block follows the index; the first high block
    // follows it, so its offset is known once graphic 0 is added.
    put_32(data + index, w.at);                     // medium offset
    put_32(data + index + 4, w.at);                 // high offset, for now
}

void add_graphic(LibraryWriter& w, const std::uint8_t* name_record, const std::uint8_t* const bitmaps[3])
{
    std::memcpy(w.names + std::size_t{name_record_size} * w.added, name_record, name_record_size);
    if (w.flags & resolutions[0].flag)
        std::memcpy(w.data + header_size + std::size_t{low_record_size} * w.added, bitmaps[0], low_record_size);
    for (int r = 1; r < 3; ++r) {
        const Resolution& res = resolutions[r];
        if (r == 2 && w.added == 0)
            put_32(w.data + header_size + std::size_t{low_record_size} * w.count + 4, w.at);  // high offset
        std::size_t n = 0;
        if (w.flags & res.flag)
            n = encode_stream(bitmaps[r], bitmap_size(res), w.data + w.at + 2, *w.work);
        put_16(w.data + w.at, n);                   // block length
        w.at += 2 + n;
    }
    ++w.added;
}

}  // namespace card

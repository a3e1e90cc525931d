#include "decoder.h"

#include <cstring>

namespace card {

DecodeResult decode_graphic_stream(GraphicsLibrary& lib, std::uint16_t length, std::uint8_t* image,
                                   std::size_t bitmap_bytes)
{
    InputFile& in = lib.data;
    std::size_t out = 0;
    std::uint32_t used = 0;
    while (used < length) {
        std::uint8_t c;
        if (!input_byte(in, c))
            return {read_status(in, 0, 1), out};
        ++used;
        // Past the bitmap's end nothing is written: `at` stops at the end.
        std::size_t room = out < bitmap_bytes ? bitmap_bytes - out : 0;
        std::uint8_t* at = image + (bitmap_bytes - room);
        if (c & 0x80) {
            std::size_t k = ((c & 0x7Fu) ^ 0x13u) + 1;
            std::memset(at, 0x00, k < room ? k : room);
            out += k;
        } else if ((c & 0x60) == 0x60) {
            std::size_t k = ((c & 0x1Fu) ^ 0x19u) + 1;
            std::size_t keep = k < room ? k : room;
            std::size_t got = input_read(in, at, keep);
            if (got != keep)
                return {read_status(in, got, keep), out + got};
            if (keep < k) {
                // The bytes that fall past the bitmap are read and dropped,
                // so that the file stands where the stream says.
                std::uint8_t spill[32];
                got = input_read(in, spill, k - keep);
                if (got != k - keep)
                    return {read_status(in, got, k - keep), out + keep + got};
            }
            out += k;
            used += static_cast<std::uint32_t>(k);
        } else {
            static constexpr std::uint8_t fill[] = {0xFF, 0x55, 0xAA};
            std::size_t k = ((c & 0x1Fu) ^ 0x15u) + 1;
            std::memset(at, fill[(c & 0x60) >> 5], k < room ? k : room);
            out += k;
        }
    }
    return {ReadStatus::complete, out};
}

}  // namespace card

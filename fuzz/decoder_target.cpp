// Fuzz target: the run-length decoder, given any stream bytes and any block
// length, at medium and high resolution, against a plain reference decoder
// that works on memory.
//
// Input: byte 0 bit 0 chooses medium (0) or high (1); bytes 1 and 2 are the
// block length, little-endian; the rest is the data file from the block's
// first stream byte on. With byte 0 bit 1 set, the stream starts
// 4 * (byte 0 >> 2) bytes (0 to 252) before the end of the first 64 KiB of
// the data file, after filler bytes, so that the decoder meets the end of
// its read buffer and a refill inside the stream.
//
// The image starts out as a previous graphic's bytes; the decoder and the
// reference must leave the same bytes everywhere, also past the stream's
// end and where the stream stops short.
#include "decoder.h"
#include "memory_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Reference {
    bool ended_early = false;
    std::size_t decoded = 0;
    std::size_t used = 0;  // stream bytes consumed
};

// The decoding rules written out byte by byte, for comparison.
Reference reference_decode(const std::uint8_t* s, std::size_t size, unsigned n, std::uint8_t* image,
                           std::size_t bitmap)
{
    Reference r;
    auto put = [&](std::uint8_t b) {
        if (r.decoded < bitmap)
            image[r.decoded] = b;
        ++r.decoded;
    };
    unsigned count = 0;
    while (count < n) {
        if (r.used >= size) {
            r.ended_early = true;
            return r;
        }
        std::uint8_t c = s[r.used++];
        if (c & 0x80) {
            for (unsigned k = ((c & 0x7Fu) ^ 0x13u) + 1; k > 0; --k)
                put(0);
        } else if ((c & 0x60) == 0x60) {
            unsigned k = ((c & 0x1Fu) ^ 0x19u) + 1;
            for (unsigned i = 0; i < k; ++i) {
                if (r.used >= size) {
                    r.ended_early = true;
                    return r;
                }
                put(s[r.used++]);
            }
            count += k;
        } else {
            std::uint8_t fill = (c & 0x60) == 0 ? 0xFF : (c & 0x60) == 0x20 ? 0x55 : 0xAA;
            for (unsigned k = ((c & 0x1Fu) ^ 0x15u) + 1; k > 0; --k)
                put(fill);
        }
        ++count;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const card::Resolution& res = *card::find_resolution(data[0] & 1 ? 'H' : 'M');
    const std::size_t bitmap = card::bitmap_size(res);
    const unsigned n = data[1] | unsigned{data[2]} << 8;
    const std::uint8_t* stream = data + 3;
    const std::size_t stream_size = size - 3;

    static auto lib = std::make_unique<card::GraphicsLibrary>();
    std::size_t start = 0;
    if (data[0] & 2) {
        // The filler and the stream, as one file; the first byte read
        // fills the buffer from offset 0, and the seek stays inside it.
        constexpr std::size_t buffer_size = sizeof lib->data.buffer;
        start = buffer_size - (std::size_t{data[0]} & 0xFCu);
        static std::vector<std::uint8_t> file;
        file.assign(start, 0xEE);
        file.insert(file.end(), stream, stream + stream_size);
        fuzz::attach(lib->data, 0, file.data(), file.size());
        std::uint8_t first;
        if (!card::input_byte(lib->data, first))
            std::abort();
        card::input_seek(lib->data, start);
        if (lib->data.buffer_offset != 0 || lib->data.pos != start)
            std::abort();
    } else {
        fuzz::attach(lib->data, 0, stream, stream_size);
    }

    // Exactly the bitmap's size, so that AddressSanitizer sees any write
    // past it; both start from the same previous graphic.
    std::vector<std::uint8_t> image(bitmap), expected(bitmap);
    for (std::size_t i = 0; i < bitmap; ++i)
        image[i] = expected[i] = static_cast<std::uint8_t>(i * 31 + size);

    card::DecodeResult got =
        card::decode_graphic_stream(*lib, static_cast<std::uint16_t>(n), image.data(), bitmap);
    Reference want = reference_decode(stream, stream_size, n, expected.data(), bitmap);

    if ((got.status == card::ReadStatus::ended_early) != want.ended_early)
        std::abort();
    if (got.status == card::ReadStatus::failed)
        std::abort();
    if (!want.ended_early) {
        if (got.decoded != want.decoded)
            std::abort();
        if (lib->data.buffer_offset + lib->data.pos != start + want.used)
            std::abort();
    }
    // Where the stream ended early the bytes already decoded still agree.
    if (std::memcmp(image.data(), expected.data(), bitmap) != 0)
        std::abort();
    return 0;
}

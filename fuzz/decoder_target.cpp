// Fuzz target: the run-length decoder on bytes in memory, given any
// stream bytes and any block length, at medium and high resolution,
// against a plain reference decoder written out below.
//
// Input: byte 0 bit 0 chooses medium (0) or high (1); bytes 1 and 2 are the
// block length, little-endian; the rest is the data from the block's first
// stream byte on, handed over as the span, in storage of exactly its size
// so that AddressSanitizer sees any read past it. (The other bits of byte
// 0 once placed the stream at the end of the reader's buffer; the library
// target reads through the buffer.)
//
// The image starts out as a previous graphic's bytes; the decoder and the
// reference must leave the same bytes everywhere, also past the stream's
// end and where the stream stops short.
#include "decoder.h"
#include "library.h"

#include <cstdlib>
#include <cstring>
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
    const std::vector<std::uint8_t> stream(data + 3, data + size);

    // Exactly the bitmap's size, so that AddressSanitizer sees any write
    // past it; both start from the same previous graphic.
    std::vector<std::uint8_t> image(bitmap), expected(bitmap);
    for (std::size_t i = 0; i < bitmap; ++i)
        image[i] = expected[i] = static_cast<std::uint8_t>(i * 31 + size);

    card::StreamDecode got = card::decode_stream(stream.data(), stream.size(), n, image.data(), bitmap);
    Reference want = reference_decode(stream.data(), stream.size(), n, expected.data(), bitmap);

    if (got.ran_out != want.ended_early)
        std::abort();
    if (!want.ended_early && (got.decoded != want.decoded || got.used != want.used))
        std::abort();
    if (got.used > stream.size())
        std::abort();
    // Where the stream ended early the bytes already decoded still agree.
    if (std::memcmp(image.data(), expected.data(), bitmap) != 0)
        std::abort();
    return 0;
}

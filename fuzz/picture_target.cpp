// Fuzz target: the picture reader, the way from a picture to a graphic,
// and the stream encoder, checked as it goes:
//   - a picture that reads has a size within the limits, and every
//     resolution's bitmap is made from it, in every fit and tone;
//   - each bitmap's stream decodes back to exactly the bitmap, uses
//     exactly its bytes and is no longer than the bound;
//   - the input's own bytes, taken as a bitmap, do the same.
//
// Input: byte 0 chooses the options (bits 0-1 the fit, bits 2-4 the
// dither, bit 5 invert, bit 6 a threshold of 128); the rest is the picture.
#include "decoder.h"
#include "picture.h"
#include "picture_graphic.h"
#include "stream_encoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Work {
    card::StreamWork stream;
    card::GraphicWork graphic;
    std::uint8_t bitmaps[3][card::max_bitmap_size];
    std::uint8_t back[card::max_bitmap_size];
    std::uint8_t encoded[card::max_stream_size(card::max_bitmap_size) + card::max_stream_overrun];
};

void round_trip(const std::uint8_t* bitmap, std::size_t size, Work& w)
{
    std::size_t n = card::encode_stream(bitmap, size, w.encoded, w.stream);
    check(n <= card::max_stream_size(size));
    std::memset(w.encoded + n, 0, card::max_stream_overrun);
    std::memset(w.back, 0xA5, size);
    card::StreamDecode d = card::decode_stream(w.encoded, n + card::max_stream_overrun, n, w.back, size);
    check(d.used == n && d.decoded == size && !d.ran_out);
    check(std::memcmp(w.back, bitmap, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto work = std::make_unique<Work>();
    if (size < 1)
        return 0;
    std::uint8_t options = data[0];
    card::ToneOptions tone;
    tone.fit = static_cast<card::Fit>((options & 3) % 3);
    tone.dither = static_cast<card::Dither>(((options >> 2) & 7) % 5);
    tone.invert = (options & 0x20) != 0;
    tone.threshold = (options & 0x40) ? 128 : -1;

    std::size_t own = size - 1 < card::max_bitmap_size ? size - 1 : card::max_bitmap_size;
    round_trip(data + 1, own, *work);

    card::Picture picture;
    card::PictureResult r = card::read_picture(data + 1, size - 1, picture);
    if (r.status != card::PictureStatus::read)
        return 0;
    check(picture.width > 0 && picture.height > 0 && picture.width <= card::max_picture_side &&
          picture.height <= card::max_picture_side &&
          std::size_t{picture.width} * picture.height <= card::max_picture_pixels);
    card::PictureTone analysed = card::analyse_picture(picture);
    card::ExactReading exact = card::find_exact_reading(picture, analysed, 7);
    std::uint8_t* const bitmaps[3] = {work->bitmaps[0], work->bitmaps[1], work->bitmaps[2]};
    card::picture_to_graphics(picture, analysed, exact, 7, tone, bitmaps, work->graphic);
    for (int k = 1; k < 3; ++k)
        round_trip(bitmaps[k], card::bitmap_size(card::resolutions[k]), *work);
    card::free_picture(picture);
    return 0;
}

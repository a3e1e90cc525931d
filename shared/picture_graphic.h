// From a picture (picture.h) to a graphic's bitmap at one resolution.
//
// Exact first. A picture of black and white pixels alone whose size is a
// resolution's times a whole block, square (s x s) or in true shape
// (2s x 3s), and which is made of uniform blocks of that size, is read
// block by block with no scaling. Where several resolutions read it so,
// the one that the picture's density names wins (its pixel as a block of
// 61 x 88 micrometre graphic pixels, as export writes it), else the one
// of the smallest block.
//
// Otherwise it is fitted: the graphic's pixels are 61 x 88 micrometres and
// the picture's are square, or as its density says. `contain` centres the
// whole picture on white, `cover` fills the graphic and crops what is
// beyond it, `stretch` fills it whatever the shape. Each graphic pixel
// takes the average of the picture's area under it, and is made black or
// white:
//   threshold   a picture pixel is ink when its grey value is below the
//               threshold (Otsu's, by the picture's own histogram, or
//               the one given); a graphic pixel is black when at least
//               half its area is ink
//   floyd       serpentine Floyd-Steinberg error diffusion on grey values
//   atkinson    Atkinson's diffusion (three quarters of the error)
//   ordered     an 8 x 8 Bayer matrix
//   auto        threshold for line art (at least 90 % of the picture's
//               pixels within 32 of black or white), floyd for the rest
// `invert` swaps black and white in the result, whichever way it came.
#pragma once

#include "library.h"
#include "picture.h"

#include <cstddef>
#include <cstdint>

namespace card {

enum class Fit { contain, cover, stretch };
enum class Dither { automatic, none, floyd, atkinson, ordered };

struct ToneOptions {
    Fit fit = Fit::contain;
    Dither dither = Dither::automatic;
    int threshold = -1;  // 0 to 256; -1: Otsu's
    bool invert = false;
};

// The reading of a picture with no scaling, if it has one.
struct ExactReading {
    int resolution = -1;  // row of `resolutions`; -1: none
    unsigned across = 0;  // picture pixels per graphic pixel
    unsigned down = 0;
};

// What a picture's grey values say, found once per picture.
struct PictureTone {
    bool black_and_white = false;  // every value 0 or 255
    bool line_art = false;
    unsigned otsu = 128;  // grey values below it are ink
};

// From the picture's histogram.
PictureTone analyse_picture(const Picture& picture);

// The exact reading among the resolutions whose flags are in `allowed`.
ExactReading find_exact_reading(const Picture& picture, const PictureTone& tone, std::uint8_t allowed);

// The picture pixels under one graphic column.
struct Span {
    unsigned first, end;
    double first_share, last_share;
};

// The fitting's working rows: one per worker, reused.
struct GraphicWork {
    double grey[max_bitmap_size * 8];  // one value a graphic pixel, 0 black to 1 white
    double row[352];
    Span columns[352];
    std::uint8_t reduced[max_bitmap_size * 8];  // a picture read exactly, one value a block
    std::uint8_t exact[max_bitmap_size];        // and its bitmap there
    std::uint32_t counts[352];                  // inked picture pixels under each graphic column
};

// Makes the bitmaps of `picture` at the resolutions of `flags`, each into
// its row of `bitmaps` (bitmap_size bytes): block by block at the
// resolution `exact` reads it at, fitted at the others.
void picture_to_graphics(const Picture& picture, const PictureTone& tone, const ExactReading& exact,
                         std::uint8_t flags, const ToneOptions& options, std::uint8_t* const bitmaps[3],
                         GraphicWork& work);

}  // namespace card

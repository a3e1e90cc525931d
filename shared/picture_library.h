// From pictures to a library: what cardtools pack and the page both do
// with a picture's bytes and a name, on memory, with no file calls.
//
//   picture_bitmaps   a picture's bytes (picture.h) to its bitmaps at the
//                     resolutions asked for (picture_graphic.h)
//   store_name        a name as a name record holds it
//
// The bitmaps then go to the library writer (library_writer.h) with their
// name records, one graphic after the other, which lays out the library's
// two files.
#pragma once

#include "library_writer.h"
#include "picture.h"
#include "picture_graphic.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The working memory of a pack: the encoder's tables, the fitting's rows
// and one graphic's bitmaps, by row of `resolutions`. One per worker,
// reused from picture to picture.
struct PackWork {
    StreamWork stream;
    GraphicWork graphic;
    std::uint8_t bitmaps[3][max_bitmap_size];
};

// What a picture turned out to be.
struct PictureFacts {
    unsigned width = 0;  // in the picture's pixels
    unsigned height = 0;
    ExactReading exact;  // the resolution it is read at with no scaling, if any
};

// Reads the `size` bytes of a picture and makes its bitmaps at the
// resolutions of `makes` (flags) into work.bitmaps, reading it block by
// block where it is exact at one of the resolutions of `exact_at`. The
// result is read, or why the picture cannot be read (nothing is made then).
PictureResult picture_bitmaps(const std::uint8_t* bytes, std::size_t size, std::uint8_t exact_at,
                              std::uint8_t makes, const ToneOptions& tone, PackWork& work, PictureFacts& facts);

// The most bytes a name record's text holds.
constexpr std::size_t stored_name_size = 8;

// A name (`size` bytes, UTF-8) as a record holds it: at most 8 bytes of
// printable ASCII, each other character (a UTF-8 sequence or a control
// byte) one "_", padded with spaces. `stored` gets the text kept, NUL
// ended (stored_name_size + 1 bytes).
struct StoredName {
    bool same;           // the name is kept as it is
    std::size_t length;  // the bytes it would take uncut: one per character
};
StoredName store_name(const char* name, std::size_t size, std::uint8_t* record, char* stored);

}  // namespace card

// One graphic's bitmap to the bytes of its file, in the format asked for.
// Each worker holds one Encoder: its buffers are made once, at the first
// graphic, and serve every graphic after it.
#pragma once

#include "library.h"
#include "png.h"
#include "svg.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

namespace cardtools {

enum class Format { png, svg, img, pbm };

// The file name extension of a format, with its dot.
const char* extension(Format format);

struct EncodeOptions {
    Format format = Format::png;
    card::Block block = card::true_shape_block(1);  // PNG, SVG and PBM
    bool transparent = false;                       // PNG and SVG
    std::uint32_t print_width_um = card::default_print_width_um;  // PNG and SVG
};

// zlib's default level, for PNG files whose rows are not repeated (square
// pixels at scale 1): with the rows pnmtopng gives it, no larger a file.
// Repeated rows (the true shape, and every larger scale) go to the
// deflate writer of repeated rows, whose files are smaller still.
constexpr int png_compression_level = 6;

struct Encoder {
    std::unique_ptr<card::DeflateWork> deflate;  // for pictures of repeated rows
    z_stream z{};
    bool z_ready = false;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> file;
    std::unique_ptr<card::SvgWork> svg_work;
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder();
};

// Encodes the bitmap `image` of resolution `res`; the file's bytes are
// enc.file[0 .. returned size). 0 only when zlib fails.
std::size_t encode_graphic(Encoder& enc, const EncodeOptions& options, const card::Resolution& res,
                           const std::uint8_t* image);

}  // namespace cardtools

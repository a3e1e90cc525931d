// One graphic's bitmap to the bytes of its file, in the format asked for.
// The formats are one table (writers): its name, its file name extension
// and its encoder each; adding a format is adding a row. Each worker holds
// one Encoder: its buffers are made once, at the first graphic, and serve
// every graphic after it.
#pragma once

#include "library.h"
#include "png.h"
#include "svg.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace cardtools {

struct Encoder;
struct EncodeOptions;

struct Writer {
    const char* name;       // as export's -f takes it
    const char* extension;  // of its files, with the dot
    // Encodes the bitmap `image` of resolution `res` (called as
    // options.writer->encode); the file's bytes are enc.file[0 .. returned
    // size). 0 only when zlib fails.
    std::size_t (*encode)(Encoder& enc, const EncodeOptions& options, const card::Resolution& res,
                          const std::uint8_t* image);
};

// The encoders of the formats, each a Writer's encode.
std::size_t encode_png(Encoder&, const EncodeOptions&, const card::Resolution&, const std::uint8_t* image);
std::size_t encode_svg(Encoder&, const EncodeOptions&, const card::Resolution&, const std::uint8_t* image);
std::size_t encode_img(Encoder&, const EncodeOptions&, const card::Resolution&, const std::uint8_t* image);
std::size_t encode_pbm(Encoder&, const EncodeOptions&, const card::Resolution&, const std::uint8_t* image);

// Every format export writes, the default first, in the order its help
// names them.
inline constexpr Writer writers[] = {
    {"png", ".png", encode_png},
    {"svg", ".svg", encode_svg},
    {"img", ".img", encode_img},
    {"pbm", ".pbm", encode_pbm},
};

// The writer of the format called `name`, or nullptr.
const Writer* find_writer(const std::string& name);

struct EncodeOptions {
    const Writer* writer = &writers[0];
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

}  // namespace cardtools

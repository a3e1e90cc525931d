// The shared writers run natively, as cardtools runs them, on the bitmaps
// of a fixture library: the files the browser test compares the page's
// downloads with, byte for byte (SVG, and PNG in the true shape, which
// png_encode writes whole) and chunk for chunk (PNG of square pixels; zlib
// at level 6 for the stream, which alone may differ).
//
//   write_reference <bits file> <L|M|H> <true|square> <opaque|transparent> <out prefix>
//
// Writes <out prefix><i>.png and <out prefix><i>.svg for every graphic i.
#include "png.h"
#include "svg.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool write_file(const std::string& path, const void* bytes, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("usage: write_reference <bits file> <L|M|H> <true|square> <opaque|transparent> <out prefix>\n", stderr);
        return 2;
    }
    const unsigned widths[] = {88, 176, 352}, heights[] = {52, 104, 208};
    const char* letters = "LMH";
    const char* at = std::strchr(letters, argv[2][0]);
    if (at == nullptr || argv[2][0] == 0)
        return 2;
    const unsigned width = widths[at - letters], height = heights[at - letters], bpr = width / 8;
    const bool true_shape = std::strcmp(argv[3], "true") == 0;
    const bool transparent = std::strcmp(argv[4], "transparent") == 0;
    const card::Block block = true_shape ? card::true_shape_block(1) : card::square_block(1);

    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr)
        return 1;
    std::vector<std::uint8_t> all;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        all.insert(all.end(), chunk, chunk + got);
    std::fclose(in);

    auto work = std::make_unique<card::SvgWork>();
    auto deflate = std::make_unique<card::DeflateWork>();
    deflate->ready = false;
    std::vector<char> svg(card::svg_max_size(width, height));
    const std::size_t size = std::size_t{bpr} * height;
    for (std::size_t i = 0; (i + 1) * size <= all.size(); ++i) {
        const card::Bitmap bitmap{all.data() + i * size, width, height, bpr};
        const card::PngLayout layout = card::png_layout(bitmap, block);
        std::vector<std::uint8_t> rows(layout.rows_size);
        std::size_t png_size = 0;
        std::vector<std::uint8_t> file;
        if (block.down > 1) {
            file.resize(card::png_max_size(bitmap, block, transparent));
            png_size = card::png_encode(bitmap, block, transparent, rows.data(), *deflate, file.data());
        } else {
            card::png_filtered_rows(bitmap, block, layout, rows.data());
            uLongf stream = compressBound(static_cast<uLong>(rows.size()));
            const std::size_t prefix = card::png_prefix_size(transparent);
            file.resize(prefix + stream + card::png_suffix_size);
            if (compress2(file.data() + prefix, &stream, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
                return 1;
            png_size = card::png_finish(layout, transparent, file.data(), stream);
        }
        const std::string base = argv[5] + std::to_string(i);
        const std::size_t svg_size = card::write_svg(bitmap, card::default_print_width_um, transparent, *work, svg.data());
        if (!write_file(base + ".png", file.data(), png_size) || !write_file(base + ".svg", svg.data(), svg_size))
            return 1;
    }
    return 0;
}

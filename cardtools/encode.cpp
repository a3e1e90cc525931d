/*
 * Builds the bytes of one picture file in enc.file, which each encoder first enlarges to the most
 * it may need. The buffers grow but are not shrunk between graphics, so the returned size, not
 * enc.file.size(), is the length of the file. PNG takes one of two paths: repeated rows go to the
 * project's own deflate writer, unrepeated ones through a zlib stream kept in the Encoder.
 * find_writer picks the table row through which these functions are called.
 */
#include "encode.h"

#include "img_file.h"
#include "pbm.h"

namespace cardtools {

// deflateEnd may only follow a successful deflateInit2, which z_ready records; an Encoder that
// took no zlib path has nothing to end.
Encoder::~Encoder()
{
    if (z_ready)
        deflateEnd(&z);
}

std::size_t encode_png(Encoder& enc, const EncodeOptions& o, const card::Resolution& res, const std::uint8_t* image)
{
    card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
    card::PngLayout layout = card::png_layout(bm, o.block, o.print_width_um);
    if (enc.rows.size() < layout.rows_size)
        enc.rows.resize(layout.rows_size);
    // With block.down above 1 each bitmap row appears several times in the picture. This path
    // returns early and leaves the zlib stream untouched.
    if (o.block.down > 1) {
        std::size_t need = card::png_max_size(bm, o.block, o.transparent);
        if (enc.file.size() < need)
            enc.file.resize(need);
        if (!enc.deflate) {
            enc.deflate = std::make_unique<card::DeflateWork>();
            // Cleared only when the work area is made, so whatever state png_encode keeps there
            // lasts from one graphic to the next.
            enc.deflate->ready = false;
        }
        return card::png_encode(bm, o.block, o.transparent, enc.rows.data(), *enc.deflate, enc.file.data(),
                                o.print_width_um);
    }
    card::png_filtered_rows(bm, o.block, layout, enc.rows.data());
    // The first graphic sets the stream up; later ones only reset it, which keeps its memory and
    // settings. The 15 asks for a 32 KB window with the zlib wrapper, the form PNG image data must
    // have.
    if (!enc.z_ready) {
        if (deflateInit2(&enc.z, png_compression_level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return 0;
        enc.z_ready = true;
    } else if (deflateReset(&enc.z) != Z_OK) {
        return 0;
    }
    std::size_t prefix = card::png_prefix_size(o.transparent);
    // deflateBound needs a stream that is set up, so it follows the init or reset. The compressed
    // data is written straight to its final place, with room left before and after it for
    // png_finish to complete the file.
    std::size_t bound = deflateBound(&enc.z, static_cast<uLong>(layout.rows_size));
    if (enc.file.size() < prefix + bound + card::png_suffix_size)
        enc.file.resize(prefix + bound + card::png_suffix_size);
    enc.z.next_in = enc.rows.data();
    enc.z.avail_in = static_cast<uInt>(layout.rows_size);
    enc.z.next_out = enc.file.data() + prefix;
    enc.z.avail_out = static_cast<uInt>(bound);
    // All input goes in at once and the output room is the bound, so one call must reach the
    // stream's end; any other result is a failure, returned as size 0.
    if (deflate(&enc.z, Z_FINISH) != Z_STREAM_END)
        return 0;
    // total_out counts this graphic's bytes alone, since the init or reset above set it to zero.
    return card::png_finish(layout, o.transparent, enc.file.data(), enc.z.total_out);
}

std::size_t encode_svg(Encoder& enc, const EncodeOptions& o, const card::Resolution& res, const std::uint8_t* image)
{
    if (!enc.svg_work)
        enc.svg_work = std::make_unique<card::SvgWork>();
    std::size_t need = card::svg_max_size(res.width, res.height);
    if (enc.file.size() < need)
        enc.file.resize(need);
    return card::write_svg(card::Bitmap{image, res.width, res.height, res.bytes_per_row}, o.print_width_um,
                           o.transparent, *enc.svg_work, reinterpret_cast<char*>(enc.file.data()));
}

// Takes nothing from the options: scale, transparency and print width have no effect on an IMG
// file. One fixed maximum serves every resolution.
std::size_t encode_img(Encoder& enc, const EncodeOptions&, const card::Resolution& res, const std::uint8_t* image)
{
    if (enc.file.size() < card::max_img_file_size)
        enc.file.resize(card::max_img_file_size);
    return card::build_img_file(image, res, enc.file.data());
}

std::size_t encode_pbm(Encoder& enc, const EncodeOptions& o, const card::Resolution& res, const std::uint8_t* image)
{
    card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
    std::size_t need = card::pbm_size(bm, o.block);
    if (enc.file.size() < need)
        enc.file.resize(need);
    return card::write_pbm(bm, o.block, enc.file.data());
}

// The match is exact, letter case included: "png" is found, "PNG" gives nullptr. The pointer leads
// into the constant table, so it stays valid for the whole run.
const Writer* find_writer(const std::string& name)
{
    for (const Writer& w : writers)
        if (name == w.name)
            return &w;
    return nullptr;
}

}  // namespace cardtools

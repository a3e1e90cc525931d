// Fuzz target: a whole library read at low, medium or high resolution, in
// the order the IMG converter reads it (header, header tests, index,
// records or blocks, names), making every output name and IMG file in
// memory. The old-library converter's record copy is the low-resolution
// path.
//
// Input: byte 0 chooses the resolution (value mod 3: L, M, H); bytes 1 and
// 2 are the length of the names file, little-endian; then the names file
// (cut to what is there), then the data file.
#include "decoder.h"
#include "img_file.h"
#include "library.h"
#include "memory_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check_name(const std::uint8_t* name)
{
    std::size_t len = std::strlen(reinterpret_cast<const char*>(name));
    if (len == 0 || len > 8)
        std::abort();
    for (std::size_t i = 0; i < len; ++i) {
        std::uint8_t b = name[i];
        bool ok = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
        if (!ok)
            std::abort();
    }
    for (unsigned number = 0; number <= 99; ++number) {
        char out[16];
        card::format_output_name(reinterpret_cast<const char*>(name), number, out);
        std::size_t out_len = std::strlen(out);
        if (out_len > 12 || std::strchr(out, '/') != nullptr || std::strcmp(out + out_len - 4, ".img") != 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const card::Resolution& res = card::resolutions[data[0] % 3];
    std::size_t names_size = data[1] | std::size_t{data[2]} << 8;
    if (names_size > size - 3)
        names_size = size - 3;
    const std::uint8_t* names = data + 3;
    const std::uint8_t* file = names + names_size;
    const std::size_t file_size = size - 3 - names_size;

    static auto lib = std::make_unique<card::GraphicsLibrary>();
    fuzz::attach(lib->data, 0, file, file_size);
    fuzz::attach(lib->names, 1, names, names_size);

    static std::uint8_t image[card::max_bitmap_size];
    static std::uint8_t name_buffer[card::name_record_size];
    static std::uint8_t img[card::max_img_file_size];
    std::memset(image, 0, sizeof image);
    std::memset(name_buffer, 0, sizeof name_buffer);

    card::LibraryHeader header;
    if (card::read_library_header(*lib, header) != card::ReadStatus::complete)
        return 0;
    std::uint8_t flags = card::resolution_flags(header);
    if ((flags == 1 && res.letter != 'L') || !card::library_header_valid(header) || (flags & res.flag) == 0)
        return 0;
    unsigned count = card::graphic_count(header);
    const bool low = res.index_slot < 0;
    if (!low && count > 0 && card::seek_first_block(*lib, count, res) != card::ReadStatus::complete)
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        card::ReadStatus status;
        if (low) {
            status = card::read_low_resolution_record(*lib, image);
        } else {
            std::uint16_t length = 0;
            status = card::read_block_length(*lib, length);
            if (status == card::ReadStatus::complete)
                status = card::decode_graphic_stream(*lib, length, image, card::bitmap_size(res)).status;
        }
        if (status != card::ReadStatus::complete)
            return 0;
        if (card::read_name_record(*lib, name_buffer) == card::ReadStatus::failed)
            std::abort();
        card::sanitise_name(name_buffer);
        check_name(name_buffer);
        if (card::build_img_file(image, res, img) != card::img_file_size(res))
            std::abort();
        if (!low && card::skip_block(*lib) != card::ReadStatus::complete && i + 1 < count)
            return 0;
    }
    return 0;
}

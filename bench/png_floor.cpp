// The floor of the cardtools benchmark: what exporting a collection to PNG
// cannot go below. The filtered rows of every graphic at H (true shape)
// (true shape, or square) are made first, untimed, from the libraries
// through the core's walk;
// then, timed, each is deflated with the same zlib settings cardtools uses
// and written with one exclusive create, one write and one close per
// file, all files in one folder.
//
//   bench_png_floor true|square <output folder> <data file>...
//
// Prints the seconds the timed part took.
#include "memory_library.h"
#include "platform.h"
#include "png.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: bench_png_floor true|square <output folder> <data file>...\n", stderr);
        return 2;
    }
    const card::Resolution& res = card::resolutions[2];
    card::Block block = std::string(argv[1]) == "square" ? card::square_block(1) : card::true_shape_block(1);
    ++argv;
    --argc;
    std::vector<std::vector<std::uint8_t>> rows;
    card::PngLayout layout{};
    std::uint8_t image[card::max_bitmap_size];
    for (int a = 2; a < argc; ++a) {
        std::ifstream f(argv[a], std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        card::MemoryLibrary lib{data.data(), data.size(), nullptr, 0, false};
        card::LibraryFacts facts = card::read_library_facts(lib);
        card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res);
        card::GraphicResult result;
        while (card::next_graphic(walk, image, result)) {
            card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
            layout = card::png_layout(bm, block);
            rows.emplace_back(layout.rows_size);
            card::png_filtered_rows(bm, block, layout, rows.back().data());
        }
    }
    auto start = std::chrono::steady_clock::now();
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 1;
    std::vector<std::uint8_t> file(card::png_prefix_size(false) + deflateBound(&z, layout.rows_size) + 64);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        deflateReset(&z);
        z.next_in = rows[i].data();
        z.avail_in = static_cast<uInt>(rows[i].size());
        z.next_out = file.data() + card::png_prefix_size(false);
        z.avail_out = static_cast<uInt>(file.size() - card::png_prefix_size(false) - card::png_suffix_size);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            return 1;
        std::size_t size = card::png_finish(layout, false, file.data(), z.total_out);
        std::string path = std::string(argv[1]) + "/F" + std::to_string(i) + ".png";
        card::CreateStatus status;
        int fd = card::create_new_file(path.c_str(), status);
        if (fd < 0 || !card::write_all(fd, file.data(), size) || !card::close_output(fd))
            return 1;
    }
    deflateEnd(&z);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return 0;
}

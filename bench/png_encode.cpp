// The PNG encoders side by side, in memory, on the graphics at H of the
// libraries given: the writer of repeated rows (png_encode) against zlib
// at level 6 on every filtered row (what cardtools did before), for the
// true shape and for square pixels. Every stream of the writer is
// inflated by zlib and compared with the filtered rows first.
//
//   bench_png_encode <rounds> <data file>...
//
// Prints per shape the bytes of each and the largest per-file ratio, and
// the median per-round time per file of each, their rounds interleaved.
// With BENCH_OURS_ONLY set, only the writer is timed (zlib's time then
// reads 1); with BENCH_TRUE_ONLY set, only the true shape is encoded: what
// a profiler of the writer alone wants.
#include "memory_library.h"
#include "png.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Zlib {
    z_stream z{};
    Zlib() { deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY); }
    ~Zlib() { deflateEnd(&z); }
    std::size_t encode(const card::Bitmap& bm, card::Block block, std::vector<std::uint8_t>& rows,
                       std::vector<std::uint8_t>& file)
    {
        card::PngLayout layout = card::png_layout(bm, block);
        rows.resize(layout.rows_size);
        card::png_filtered_rows(bm, block, layout, rows.data());
        deflateReset(&z);
        std::size_t bound = deflateBound(&z, static_cast<uLong>(layout.rows_size));
        file.resize(card::png_prefix_size(false) + bound + card::png_suffix_size);
        z.next_in = rows.data();
        z.avail_in = static_cast<uInt>(rows.size());
        z.next_out = file.data() + card::png_prefix_size(false);
        z.avail_out = static_cast<uInt>(bound);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            std::abort();
        return card::png_finish(layout, false, file.data(), z.total_out);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: bench_png_encode <rounds> <data file>...\n", stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const card::Resolution& res = card::resolutions[2];
    std::vector<std::vector<std::uint8_t>> bitmaps;
    for (int a = 2; a < argc; ++a) {
        std::ifstream f(argv[a], std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        card::MemoryLibrary lib{data.data(), data.size(), nullptr, 0, false};
        card::LibraryFacts facts = card::read_library_facts(lib);
        card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res);
        card::GraphicResult result;
        std::vector<std::uint8_t> image(card::max_bitmap_size);
        while (card::next_graphic(walk, image.data(), result))
            bitmaps.push_back(image);
    }
    if (bitmaps.empty())
        return 1;
    auto work = std::make_unique<card::DeflateWork>();
    work->ready = false;
    Zlib zlib;
    std::vector<std::uint8_t> rows, file, distinct, ours(1 << 24);
    for (card::Block block : {card::true_shape_block(1), card::square_block(1)}) {
        if (block.down == 1 && std::getenv("BENCH_TRUE_ONLY") != nullptr)
            continue;
        std::size_t zlib_bytes = 0, our_bytes = 0;
        double worst = 0;
        for (const auto& image : bitmaps) {
            card::Bitmap bm{image.data(), res.width, res.height, res.bytes_per_row};
            std::size_t z_size = zlib.encode(bm, block, rows, file);
            card::PngLayout layout = card::png_layout(bm, block);
            distinct.resize(layout.rows_size);
            ours.resize(card::png_max_size(bm, block, false));
            std::size_t o_size = card::png_encode(bm, block, false, distinct.data(), *work, ours.data());
            // The same chunks but IDAT; its stream inflates to the rows.
            std::size_t prefix = card::png_prefix_size(false);
            std::vector<std::uint8_t> back(layout.rows_size + 1);
            uLongf got = static_cast<uLongf>(back.size());
            if (uncompress(back.data(), &got, ours.data() + prefix,
                           static_cast<uLong>(o_size - prefix - card::png_suffix_size)) != Z_OK ||
                got != layout.rows_size || std::memcmp(back.data(), rows.data(), got) != 0 ||
                std::memcmp(ours.data(), file.data(), prefix - 8) != 0) {
                std::fputs("bench_png_encode: a stream does not inflate to the rows\n", stderr);
                return 1;
            }
            zlib_bytes += z_size;
            our_bytes += o_size;
            worst = std::max(worst, static_cast<double>(o_size) / static_cast<double>(z_size));
        }
        std::vector<double> t_zlib, t_ours, ratio;
        for (int r = 0; r < rounds; ++r) {
            double t[2] = {1, 1};
            for (int k = 0; k < 2; ++k) {
                bool mine = (k + r) % 2 == 0;
                if (!mine && std::getenv("BENCH_OURS_ONLY") != nullptr)
                    continue;
                auto start = Clock::now();
                for (const auto& image : bitmaps) {
                    card::Bitmap bm{image.data(), res.width, res.height, res.bytes_per_row};
                    if (mine)
                        card::png_encode(bm, block, false, distinct.data(), *work, ours.data());
                    else
                        zlib.encode(bm, block, rows, file);
                }
                t[mine ? 1 : 0] = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                                  static_cast<double>(bitmaps.size());
            }
            t_zlib.push_back(t[0]);
            t_ours.push_back(t[1]);
            ratio.push_back(t[1] / t[0]);
        }
        std::printf("%-6s %zu files: bytes zlib-6 %zu, ours %zu (%.3f, largest per file %.3f); "
                    "us per file zlib-6 %.1f, ours %.1f, ours/zlib %.3f\n",
                    block.across == 1 ? "square" : "true", bitmaps.size(), zlib_bytes, our_bytes,
                    static_cast<double>(our_bytes) / static_cast<double>(zlib_bytes), worst, median(t_zlib),
                    median(t_ours), median(ratio));
    }
    return 0;
}

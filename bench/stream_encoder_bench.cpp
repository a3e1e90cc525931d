// The stream encoder against a greedy one: 200 graphics at medium and at
// high resolution, of three kinds of content (line drawings, structured
// bitmaps, the fixture's mixed ones), each encoder writing into a fixed
// buffer. Interleaved rounds, the order swapped each round; prints the
// median of the per-round time ratios with its quartiles, and the streams'
// total sizes.
//
//   bench_stream_encoder [rounds]     (default 15)
#include "content.h"
#include "fixture.h"
#include "stream_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

bool fill_byte(std::uint8_t b) { return b == 0xFF || b == 0x55 || b == 0xAA; }

// The fixture writer's greedy encoder, into a buffer: the longest zero or
// fill run of two or more at each byte, else a literal up to the next one.
std::size_t greedy(const std::uint8_t* bm, std::size_t n, std::uint8_t* out)
{
    auto run_at = [&](std::size_t i) {
        std::size_t k = 1;
        while (i + k < n && bm[i + k] == bm[i])
            ++k;
        return k;
    };
    std::uint8_t* at = out;
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = run_at(i);
        if (bm[i] == 0 && run >= 2) {
            std::size_t k = run < 128 ? run : 128;
            *at++ = static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13));
            i += k;
        } else if (fill_byte(bm[i]) && run >= 2) {
            std::size_t k = run < 32 ? run : 32;
            std::uint8_t kind = bm[i] == 0xFF ? 0x00 : bm[i] == 0x55 ? 0x20 : 0x40;
            *at++ = static_cast<std::uint8_t>(kind | ((k - 1) ^ 0x15));
            i += k;
        } else {
            std::size_t j = i;
            while (j < n && j - i < 32) {
                std::size_t r = run_at(j);
                if (r >= 2 && (bm[j] == 0 || fill_byte(bm[j])))
                    break;
                j += r < 32 - (j - i) ? r : 32 - (j - i);
            }
            std::size_t k = j - i;
            *at++ = static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19));
            std::copy(bm + i, bm + j, at);
            at += k;
            i = j;
        }
    }
    return static_cast<std::size_t>(at - out);
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<fixture::Bytes> bitmaps;
    for (std::size_t size : {std::size_t{22 * 104}, std::size_t{44 * 208}})
        for (unsigned i = 0; i < 200; ++i) {
            switch (i % 3) {
            case 0: bitmaps.push_back(bench::line_drawing(size, i + 1)); break;
            case 1: bitmaps.push_back(bench::structured(size, i + 1)); break;
            default: bitmaps.push_back(fixture::mixed_bitmap(size, i + 1)); break;
            }
        }
    auto work = std::make_unique<card::StreamWork>();
    std::vector<std::uint8_t> out(card::max_stream_size(44 * 208) + 64);
    std::size_t greedy_bytes = 0, optimal_bytes = 0;
    for (const auto& b : bitmaps) {
        greedy_bytes += greedy(b.data(), b.size(), out.data());
        optimal_bytes += card::encode_stream(b.data(), b.size(), out.data(), *work);
    }
    std::vector<double> ratios, optimal_times, greedy_times;
    volatile std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        double t[2] = {};
        for (int k = 0; k < 2; ++k) {
            bool optimal = (k + r) % 2 == 0;
            auto t0 = std::chrono::steady_clock::now();
            for (const auto& b : bitmaps)
                sink = sink + (optimal ? card::encode_stream(b.data(), b.size(), out.data(), *work)
                                       : greedy(b.data(), b.size(), out.data()));
            t[optimal ? 0 : 1] = seconds_since(t0);
        }
        optimal_times.push_back(t[0]);
        greedy_times.push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }
    auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
    };
    std::printf("200 graphics at M and at H, %d rounds\n", rounds);
    std::printf("optimal %.2f ms, greedy %.2f ms (medians); optimal / greedy: median %.2f, quartiles %.2f to %.2f\n",
                quantile(optimal_times, 0.5) * 1e3, quantile(greedy_times, 0.5) * 1e3, quantile(ratios, 0.5),
                quantile(ratios, 0.25), quantile(ratios, 0.75));
    std::printf("stream bytes: optimal %zu, greedy %zu (greedy %.1f %% more)\n", optimal_bytes, greedy_bytes,
                100.0 * (static_cast<double>(greedy_bytes) / static_cast<double>(optimal_bytes) - 1));
    return 0;
}

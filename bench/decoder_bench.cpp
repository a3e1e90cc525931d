// The decoder alone: bytes of bitmap per second at medium and high
// resolution for each kind of content of the whole-run benchmark, beside
// memset of the same size, measured in the same run.
// The streams are decoded straight from memory, as the reader hands them
// over from its buffer, 32 different graphics in turn.
#include "content.h"
#include "decoder.h"
#include "library.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Content { drawing, structured, short_runs, literals };
constexpr const char* content_names[] = {"drawing", "structured", "short_runs", "literals"};

fixture::Bytes stream_of(Content content, std::size_t size, unsigned seed)
{
    switch (content) {
    case drawing: return fixture::encode_stream(bench::line_drawing(size, seed));
    case structured: return fixture::encode_stream(bench::structured(size, seed));
    case short_runs: return bench::short_runs(size, seed);
    case literals: break;
    }
    return bench::one_byte_literals(size, seed);
}

// Graphics of different content in turn, as in a library, so that the
// branch predictor cannot learn one stream by heart.
constexpr unsigned graphics = 32;

void decode(benchmark::State& state, char letter, Content content)
{
    const card::Resolution& res = *card::find_resolution(letter);
    std::size_t size = card::bitmap_size(res);
    // Each stream is followed by the bytes a last run may read past it,
    // as in the reader's buffer.
    std::vector<fixture::Bytes> streams;
    std::vector<std::size_t> lengths;
    for (unsigned i = 0; i < graphics; ++i) {
        streams.push_back(stream_of(content, size, i + 1));
        lengths.push_back(streams.back().size());
        streams.back().resize(lengths.back() + card::max_stream_overrun, 0x80);
    }
    static std::uint8_t image[card::max_bitmap_size];
    unsigned i = 0;
    for (auto _ : state) {
        auto r = card::decode_stream(streams[i].data(), streams[i].size(), lengths[i], image, size);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
        i = (i + 1) % graphics;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void fill(benchmark::State& state, char letter)
{
    std::size_t size = card::bitmap_size(*card::find_resolution(letter));
    static std::uint8_t image[card::max_bitmap_size];
    for (auto _ : state) {
        std::memset(image, 0, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK_CAPTURE(fill, M, 'M');
BENCHMARK_CAPTURE(decode, M_drawing, 'M', drawing);
BENCHMARK_CAPTURE(decode, M_structured, 'M', structured);
BENCHMARK_CAPTURE(decode, M_short_runs, 'M', short_runs);
BENCHMARK_CAPTURE(decode, M_literals, 'M', literals);
BENCHMARK_CAPTURE(fill, H, 'H');
BENCHMARK_CAPTURE(decode, H_drawing, 'H', drawing);
BENCHMARK_CAPTURE(decode, H_structured, 'H', structured);
BENCHMARK_CAPTURE(decode, H_short_runs, 'H', short_runs);
BENCHMARK_CAPTURE(decode, H_literals, 'H', literals);

// Prints as usual, then each decoder run's time per bitmap as a multiple
// of memset's at the same resolution.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* res : {"M", "H"})
            for (const char* kind : content_names) {
                std::string name = std::string("decode/") + res + "_" + kind;
                std::string base = std::string("fill/") + res;
                if (times_.count(name) && times_.count(base))
                    std::printf("%-20s %6.2f x memset\n", name.c_str(), times_[name] / times_[base]);
            }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

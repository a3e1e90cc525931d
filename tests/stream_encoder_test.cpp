// The stream encoder and the library writer, on memory. Each stream is
// decoded back by the project's decoder; its length is checked against a
// greedy encoder and against the shortest length that a plain dynamic
// programme of this test finds by trying every run at every byte.
#include "decoder.h"
#include "fixture.h"
#include "library_writer.h"
#include "memory_library.h"
#include "stream_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using fixture::Bytes;

namespace {

bool fill_value(std::uint8_t b) { return b == 0xFF || b == 0x55 || b == 0xAA; }

// The shortest stream length, every run of every length tried at every byte.
std::size_t shortest_length(const Bytes& bm)
{
    std::size_t n = bm.size();
    std::vector<std::size_t> best(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        std::size_t b = SIZE_MAX;
        for (std::size_t k = 1; k <= 32 && i + k <= n; ++k)
            b = std::min(b, 1 + k + best[i + k]);
        for (std::size_t k = 1; k <= 128 && i + k <= n && bm[i + k - 1] == 0; ++k)
            b = std::min(b, 1 + best[i + k]);
        if (fill_value(bm[i]))
            for (std::size_t k = 1; k <= 32 && i + k <= n && bm[i + k - 1] == bm[i]; ++k)
                b = std::min(b, 1 + best[i + k]);
        best[i] = b;
    }
    return best[0];
}

// Greedy: the longest run of zeros or fill bytes at each byte (of two or
// more), else a literal that goes on until such a run begins.
std::size_t greedy_length(const Bytes& bm)
{
    std::size_t n = bm.size(), i = 0, out = 0;
    auto run_at = [&](std::size_t at) {
        std::size_t k = 1, cap = bm[at] == 0 ? 128 : 32;
        while (at + k < n && k < cap && bm[at + k] == bm[at])
            ++k;
        return (bm[at] == 0 || fill_value(bm[at])) ? k : 0;
    };
    while (i < n) {
        std::size_t r = run_at(i);
        if (r >= 2 || (r == 1 && (i + 1 == n || run_at(i + 1) >= 2))) {
            out += 1;
            i += r;
            continue;
        }
        std::size_t k = 0;
        while (i + k < n && k < 32 && !(run_at(i + k) >= 2))
            ++k;
        if (k == 0)
            k = 1;
        out += 1 + k;
        i += k;
    }
    return out;
}

struct Encoded {
    Bytes stream;
};

Bytes encode(const Bytes& bm)
{
    static auto work = std::make_unique<card::StreamWork>();
    Bytes out(card::max_stream_size(bm.size()) + card::max_stream_overrun);
    std::size_t n = card::encode_stream(bm.data(), bm.size(), out.data(), *work);
    EXPECT_LE(n, card::max_stream_size(bm.size()));
    out.resize(n);
    return out;
}

// Decodes `stream` by the project's decoder: it must use exactly its bytes
// and give exactly `bm`.
void expect_decodes_to(const Bytes& stream, const Bytes& bm)
{
    Bytes padded = stream;
    padded.resize(stream.size() + card::max_stream_overrun, 0x00);
    Bytes image(bm.size(), 0x3C);  // not what the stream writes
    card::StreamDecode d = card::decode_stream(padded.data(), padded.size(), stream.size(), image.data(), image.size());
    EXPECT_EQ(d.used, stream.size());
    EXPECT_EQ(d.decoded, bm.size());
    EXPECT_FALSE(d.ran_out);
    EXPECT_EQ(image, bm);
}

Bytes random_bitmap(std::size_t size, unsigned seed, unsigned zero_percent)
{
    std::mt19937 rng(seed);
    Bytes bm(size);
    const std::uint8_t pick[] = {0xFF, 0x55, 0xAA};
    for (auto& b : bm) {
        auto r = static_cast<unsigned>(rng() % 100);
        b = r < zero_percent ? 0 : r < zero_percent + 10 ? pick[rng() % 3] : static_cast<std::uint8_t>(rng());
    }
    return bm;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(0x01 + rng() % 0x50);  // never a run byte
    return b;
}

TEST(StreamEncoder, ShortestOnStructuredBitmaps)
{
    struct Case {
        const char* what;
        Bytes bitmap;
        std::size_t length;  // the shortest stream, counted by hand; 0: the test's programme
    };
    const Case cases[] = {
        {"one zero", Bytes(1, 0), 1},
        {"one literal byte", Bytes(1, 7), 2},
        {"128 zeros", Bytes(128, 0), 1},
        {"129 zeros", Bytes(129, 0), 2},
        {"a whole white high graphic", Bytes(44 * 208, 0), 72},  // 71 runs of 128, one of 64
        {"32 fill bytes", Bytes(32, 0x55), 1},
        {"33 fill bytes", Bytes(33, 0xAA), 2},
        {"all black medium", Bytes(22 * 104, 0xFF), 72},  // 2288 = 71 * 32 + 16
        {"a zero between two literal bytes", {7, 0, 9}, 4},
        {"32 literal bytes and a zero", concat({noise(32, 1), Bytes(1, 0)}), 34},
        {"33 literal bytes", noise(33, 2), 35},
        {"a fill byte inside literals", concat({noise(5, 3), Bytes(1, 0xFF), noise(5, 4)}), 12},
        {"two fill bytes inside literals", concat({noise(5, 3), Bytes(2, 0xFF), noise(5, 4)}), 13},
        {"mixed", fixture::mixed_bitmap(44 * 208, 11), 0},
        {"mixed medium", fixture::mixed_bitmap(22 * 104, 12), 0},
        {"alternating short runs", [] {
             Bytes b;
             for (int i = 0; i < 600; ++i)
                 b.insert(b.end(), {0, 0, 0x55, 0x55, 0x13});
             return b;
         }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes s = encode(c.bitmap);
        expect_decodes_to(s, c.bitmap);
        std::size_t want = c.length != 0 ? c.length : shortest_length(c.bitmap);
        EXPECT_EQ(s.size(), want);
        EXPECT_EQ(shortest_length(c.bitmap), want);
        EXPECT_LE(s.size(), greedy_length(c.bitmap));
    }
}

TEST(StreamEncoder, ShortestOnRandomBitmaps)
{
    const std::size_t sizes[] = {1, 2, 31, 32, 33, 127, 128, 129, 22 * 104, 44 * 208};
    unsigned seed = 1;
    for (std::size_t size : sizes)
        for (unsigned zeros : {0u, 30u, 70u, 95u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << zeros << "% zeros");
            Bytes bm = random_bitmap(size, seed++, zeros);
            Bytes s = encode(bm);
            expect_decodes_to(s, bm);
            EXPECT_EQ(s.size(), shortest_length(bm));
            EXPECT_LE(s.size(), greedy_length(bm));
        }
}

TEST(StreamEncoder, EveryRunLengthAtTheEdges)
{
    // Runs of every length from 1 to 130 between literal stretches, so that
    // each control byte's length bits are taken by the decoder.
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x55}, std::uint8_t{0xAA}})
        for (std::size_t k = 1; k <= 130; ++k) {
            Bytes bm = concat({noise(k % 40, static_cast<unsigned>(k)), Bytes(k, fill), noise(3, 5)});
            Bytes s = encode(bm);
            expect_decodes_to(s, bm);
            ASSERT_EQ(s.size(), shortest_length(bm)) << int{fill} << " x " << k;
        }
}

// A library written on memory, read back by the core's own walk.
struct Packed {
    Bytes data, names;
};

Packed write(const std::vector<fixture::Graphic>& graphics, std::uint8_t flags, const std::uint8_t* header_bytes)
{
    static auto work = std::make_unique<card::StreamWork>();
    auto count = static_cast<unsigned>(graphics.size());
    Packed p{Bytes(card::max_library_data_size(count)), Bytes(16 * count)};
    card::LibraryHeader header;
    std::copy(header_bytes, header_bytes + 10, header.bytes);
    card::LibraryWriter w;
    card::start_library(w, header, flags, count, p.data.data(), p.names.data(), *work);
    for (const auto& g : graphics) {
        const std::uint8_t* bitmaps[3] = {g.low.data(), g.medium.data(), g.high.data()};
        card::add_graphic(w, g.name_record.data(), bitmaps);
    }
    p.data.resize(card::library_data_size(w));
    return p;
}

TEST(LibraryWriter, ReadsBackAtEveryResolutionItHolds)
{
    const std::uint8_t header[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    for (unsigned count : {0u, 1u, 3u, 200u})
        for (std::uint8_t flags : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}, std::uint8_t{6}, std::uint8_t{7}}) {
            SCOPED_TRACE(testing::Message() << count << " graphics, flags " << int{flags});
            auto graphics = fixture::numbered_graphics(count);
            Packed p = write(graphics, flags, header);
            // The header: the given bytes, byte 2 cleared, flags and count set.
            const std::uint8_t want[10] = {0x11, 0x22, 0, flags, 0x55, 0x66, 0x77, 0x88, static_cast<std::uint8_t>(count), 0xAA};
            ASSERT_GE(p.data.size(), 10u);
            EXPECT_TRUE(std::equal(want, want + 10, p.data.begin()));
            EXPECT_EQ(p.names, fixture::names_file(fixture::make_library(graphics)));
            card::MemoryLibrary lib{p.data.data(), p.data.size(), p.names.data(), p.names.size(), true};
            card::LibraryFacts facts = card::read_library_facts(lib);
            ASSERT_TRUE(facts.valid);
            EXPECT_EQ(facts.count, count);
            for (int r = 0; r < 3; ++r) {
                const card::Resolution& res = card::resolutions[r];
                if (!(flags & res.flag))
                    continue;
                card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res);
                Bytes image(card::bitmap_size(res));
                card::GraphicResult g;
                unsigned seen = 0;
                while (card::next_graphic(walk, image.data(), g)) {
                    EXPECT_EQ(g.status, card::GraphicStatus::whole) << res.letter << g.index;
                    EXPECT_EQ(image, fixture::bitmap(graphics[g.index], res.letter)) << res.letter << g.index;
                    ++seen;
                }
                EXPECT_EQ(seen, count);
            }
        }
}

TEST(LibraryWriter, LayoutOfOneGraphic)
{
    // One graphic, white at medium, black at high: the index and the
    // blocks at the places the layout gives them.
    fixture::Graphic g = fixture::make_graphic("ONE", 1);
    g.medium.assign(22 * 104, 0x00);
    g.high.assign(44 * 208, 0xFF);
    const std::uint8_t header[10] = {};
    Packed p = write({g}, 7, header);
    const std::size_t index = 10 + 572;
    EXPECT_TRUE(std::equal(g.low.begin(), g.low.end(), p.data.begin() + 10));
    EXPECT_EQ(card::little_endian_32(&p.data[index]), index + 8);
    // Medium: 2288 zeros = 17 runs of 128 and one of 112: 18 bytes.
    EXPECT_EQ(card::little_endian_16(&p.data[index + 8]), 18u);
    EXPECT_EQ(card::little_endian_32(&p.data[index + 4]), index + 8 + 2 + 18);
    // High: 9152 bytes of 0xFF = 286 runs of 32.
    EXPECT_EQ(card::little_endian_16(&p.data[index + 8 + 20]), 286u);
    EXPECT_EQ(p.data.size(), index + 8 + 20 + 2 + 286);
    EXPECT_EQ(p.data[index + 8 + 20 + 2], 0x0A);  // 32 bytes of 0xFF
    EXPECT_EQ(p.data[index + 8 + 2], 0xEC);       // 128 zero bytes
}

}  // namespace

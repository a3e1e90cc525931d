// The run-length decoder alone, on byte arrays: no reader, no file. Built
// into a test program of its own with nothing of the core but the decoder.
//
// Every run kind and length, in the middle of long streams and at each
// place where its fast loops must stop: the end of the block, the end of
// the bitmap and the end of the bytes it is given (where the data ends).
// Most cases are checked against the plain decoder (plain_decoder.h), on
// the whole image buffer: the bytes the stream does not reach must keep
// the previous graphic's bytes. The span is copied to storage of exactly
// its size, so that the sanitizers see a read past it.
#include "decoder.h"
#include "fixture.h"
#include "plain_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <sstream>

using fixture::Bytes;

namespace {

constexpr std::size_t high = 44 * 208;
constexpr std::size_t medium = 22 * 104;
constexpr std::size_t largest_bitmap = high;

Bytes repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Decodes the first `available` bytes of `data` as the span, the block
// its first `length` bytes.
card::StreamDecode decode(const Bytes& data, std::size_t available, std::size_t length, Bytes& image,
                          std::size_t bitmap)
{
    Bytes span(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(available));
    span.shrink_to_fit();
    return card::decode_stream(span.data(), span.size(), length, image.data(), bitmap);
}

// Decodes the block (the first `length` bytes of `data`) with the first
// `available` bytes of `data` as the span, against the plain decoder.
void check(const Bytes& data, std::size_t length, std::size_t bitmap, std::size_t available)
{
    Bytes image = plain::previous_image();
    plain::Expected want = plain::decode(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(available)),
                                         length, image, bitmap);
    card::StreamDecode got = decode(data, available, length, image, bitmap);
    ASSERT_EQ(got.ran_out, want.ended_early);
    if (want.ended_early)
        EXPECT_EQ(got.used, available) << "a span that ran out is used to its end";
    else {
        EXPECT_EQ(got.decoded, want.decoded);
        EXPECT_EQ(got.used, want.used);
    }
    plain::expect_image(image, want);
}

// The block is all of `data`, given with all of it as the span.
void check(const Bytes& data, std::size_t length, std::size_t bitmap) { check(data, length, bitmap, data.size()); }

std::string hex(unsigned c)
{
    std::ostringstream os;
    os << "control byte 0x" << std::hex << c;
    return os.str();
}

// ---- Documented runs ----------------------------------------------------------

struct DecodeCase {
    const char* what;
    Bytes stream;
    Bytes expected;  // the first bytes of the image buffer afterwards
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesToTheExpectedBytes)
{
    const DecodeCase& c = GetParam();
    Bytes data = c.stream;
    data.push_back(0xEE);  // a byte after the block that must stay unused
    Bytes image(largest_bitmap, 0x33);
    auto r = decode(data, data.size(), c.stream.size(), image, largest_bitmap);
    EXPECT_FALSE(r.ran_out);
    EXPECT_EQ(r.decoded, c.expected.size());
    EXPECT_EQ(r.used, c.stream.size()) << "the runs use the block exactly";
    EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.expected.size())), c.expected);
    EXPECT_EQ(image[c.expected.size()], 0x33) << "the byte after the output is untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DecodeTable,
    testing::Values(
        DecodeCase{"the documented example", {0x80, 0x35, 0x78, 0x12, 0x34, 0x92},
                   concat({repeat(20, 0), {0x55, 0x12, 0x34, 0x00, 0x00}})},
        DecodeCase{"longest zero run", {0xEC}, repeat(128, 0x00)},
        DecodeCase{"shortest zero run", {0x93}, repeat(1, 0x00)},
        DecodeCase{"longest 0xFF run", {0x0A}, repeat(32, 0xFF)},
        DecodeCase{"shortest 0xFF run", {0x15}, repeat(1, 0xFF)},
        DecodeCase{"longest 0x55 run", {0x2A}, repeat(32, 0x55)},
        DecodeCase{"shortest 0x55 run", {0x35}, repeat(1, 0x55)},
        DecodeCase{"longest 0xAA run", {0x4A}, repeat(32, 0xAA)},
        DecodeCase{"shortest 0xAA run", {0x55}, repeat(1, 0xAA)},
        DecodeCase{"length bits clear", {0x80, 0x00, 0x20, 0x40},
                   concat({repeat(20, 0), repeat(22, 0xFF), repeat(22, 0x55), repeat(22, 0xAA)})},
        DecodeCase{"shortest literal run", {0x79, 0xC3}, {0xC3}},
        DecodeCase{"longest literal run", concat({{0x66}, repeat(16, 0x01), repeat(16, 0xFE)}),
                   concat({repeat(16, 0x01), repeat(16, 0xFE)})},
        DecodeCase{"literal with all length bits clear", concat({{0x60}, repeat(26, 0x7F)}), repeat(26, 0x7F)},
        DecodeCase{"an empty block", {}, {}}),
    [](const testing::TestParamInfo<DecodeCase>& param_info) {
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- The ends of the block, the bitmap and the span --------------------------

TEST(Decoder, ALiteralRunPastTheBlockEndIsTakenInFull)
{
    // n = 2 covers the control byte and one literal byte, but the run
    // asks for three: all three are taken and decoding stops.
    Bytes data = {0x7B, 0x0A, 0x0B, 0x0C, 0xEC};
    Bytes image(largest_bitmap, 0);
    auto r = decode(data, data.size(), 2, image, largest_bitmap);
    EXPECT_FALSE(r.ran_out);
    EXPECT_EQ(r.decoded, 3u);
    EXPECT_EQ(r.used, 4u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x00}));
}

TEST(Decoder, OutputBeyondTheBitmapIsDroppedButTheStreamIsUsed)
{
    // A medium bitmap is 2288 bytes: 18 runs of 128 zeros reach 2304,
    // then a literal run of 3 bytes and a fill run lie wholly past the end.
    Bytes stream = concat({repeat(17, 0xEC), {0x7B, 1, 2, 3}, {0xEC}, {0x7B, 4, 5, 6}, {0x0A}});
    Bytes data = concat({stream, {0x99}});
    Bytes image(largest_bitmap + 64, 0x77);
    auto r = decode(data, data.size(), stream.size(), image, medium);
    EXPECT_FALSE(r.ran_out);
    EXPECT_EQ(r.decoded, 17u * 128 + 3 + 128 + 3 + 32);
    EXPECT_EQ(r.used, stream.size());
    EXPECT_EQ(image[17 * 128], 1);
    EXPECT_EQ(image[17 * 128 + 2], 3);
    EXPECT_EQ(image[medium - 1], 0x00);
    for (std::size_t i = medium; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0x77) << "byte " << i << " lies past the bitmap";
}

TEST(Decoder, ALiteralRunCutByTheBitmapEndKeepsItsHead)
{
    // 17 runs of 128 zeros and one of 96 leave 16 bytes of a medium
    // bitmap; a literal of 20 bytes crosses the end by 4.
    Bytes stream = concat({repeat(17, 0xEC), {plain::zero_run(96)}, {plain::literal_run(20)}});
    for (std::uint8_t b = 1; b <= 20; ++b)
        stream.push_back(b);
    Bytes image(largest_bitmap, 0x77);
    auto r = decode(stream, stream.size(), stream.size(), image, medium);
    EXPECT_FALSE(r.ran_out);
    EXPECT_EQ(r.used, stream.size());
    EXPECT_EQ(image[medium - 16], 1);
    EXPECT_EQ(image[medium - 1], 16);
    EXPECT_EQ(image[medium], 0x77);
}

TEST(Decoder, ASpanThatEndsInsideTheBlockRunsOut)
{
    struct Case {
        const char* what;
        Bytes span;
        std::size_t length;
        std::size_t decoded;  // what came is decoded
    } cases[] = {
        {"the second control byte is missing", {0x80}, 2, 20},
        {"the literal run lacks 29 bytes", {0x66, 1, 2, 3}, 33, 3},
        {"the last literal run lacks its overrun", {0x7B, 1}, 2, 1},
        {"nothing at all", {}, 1, 0},
    };
    for (const Case& c : cases) {
        Bytes image(largest_bitmap, 0x77);
        auto r = decode(c.span, c.span.size(), c.length, image, largest_bitmap);
        EXPECT_TRUE(r.ran_out) << c.what;
        EXPECT_EQ(r.used, c.span.size()) << c.what;
        EXPECT_EQ(r.decoded, c.decoded) << c.what;
        EXPECT_EQ(image[c.decoded], 0x77) << c.what;
    }
}

// A zero run of 128 bytes that starts 1 to 128 bytes before the bitmap's
// end, with stream bytes after it: the bytes up to the end are zero and
// nothing past it is written.
TEST(Decoder, ARunAcrossTheBitmapEndAtEveryDistance)
{
    for (std::size_t distance = 1; distance <= 128; ++distance) {
        std::size_t lead = medium - distance;
        Bytes stream;
        std::size_t filled = 0;
        while (lead - filled >= 128) {
            stream.push_back(0x7B);  // a literal of 3 bytes, then a fill of up to 32 bytes of 0x55
            stream.insert(stream.end(), {0x11, 0x22, 0x33});
            filled += 3;
            std::size_t k = lead - filled < 32 ? lead - filled : 32;
            stream.push_back(plain::fill_run(0x55, static_cast<unsigned>(k)));
            filled += k;
        }
        while (filled < lead) {
            std::size_t k = lead - filled < 32 ? lead - filled : 32;
            stream.push_back(plain::fill_run(0x55, static_cast<unsigned>(k)));
            filled += k;
        }
        stream.push_back(0xEC);
        stream.push_back(0x79);  // a literal byte wholly past the end
        stream.push_back(0x99);
        Bytes data = stream;
        data.insert(data.end(), 64, 0xEE);  // bytes after the block keep the fast loop going
        Bytes image(largest_bitmap, 0x77);
        auto r = decode(data, data.size(), stream.size(), image, medium);
        ASSERT_FALSE(r.ran_out) << distance;
        EXPECT_EQ(r.decoded, lead + 128 + 1) << distance;
        EXPECT_EQ(r.used, stream.size()) << distance;
        for (std::size_t i = lead; i < medium; ++i)
            ASSERT_EQ(image[i], 0x00) << "distance " << distance << ", byte " << i;
        for (std::size_t i = medium; i < image.size(); ++i)
            ASSERT_EQ(image[i], 0x77) << "distance " << distance << ": byte " << i << " lies past the bitmap";
    }
}

// A literal run that crosses the bitmap's end by 1 to 31 bytes: its head
// is kept, its tail is taken and dropped, and the next run is read from
// the right place.
TEST(Decoder, ALiteralAcrossTheBitmapEndByEveryOverlap)
{
    const std::size_t bitmap = 11 * 52;  // any size: the low resolution's
    for (std::size_t over = 1; over <= 31; ++over) {
        std::size_t lead = bitmap - (32 - over);
        Bytes stream;
        plain::add_zeros(stream, lead);
        stream.push_back(0x66);  // 32 literal bytes
        for (std::uint8_t b = 1; b <= 32; ++b)
            stream.push_back(b);
        stream.push_back(0x0A);  // then 32 bytes of 0xFF, past the end too
        Bytes image(largest_bitmap, 0x77);
        auto r = decode(stream, stream.size(), stream.size(), image, bitmap);
        ASSERT_FALSE(r.ran_out) << over;
        EXPECT_EQ(r.decoded, lead + 32 + 32) << over;
        EXPECT_EQ(r.used, stream.size()) << over;
        for (std::size_t i = lead; i < bitmap; ++i)
            ASSERT_EQ(image[i], i - lead + 1) << "overlap " << over << ", byte " << i;
        EXPECT_EQ(image[bitmap], 0x77) << over;
    }
}

TEST(Decoder, RoundTripsTheFixtureEncoderAtBothResolutions)
{
    for (std::size_t size : {fixture::medium_size, fixture::high_size}) {
        for (unsigned seed = 0; seed < 20; ++seed) {
            Bytes bitmap = fixture::mixed_bitmap(size, seed);
            Bytes stream = fixture::encode_stream(bitmap);
            Bytes image(largest_bitmap, 0);
            auto r = decode(stream, stream.size(), stream.size(), image, size);
            ASSERT_FALSE(r.ran_out);
            ASSERT_EQ(r.decoded, size);
            ASSERT_EQ(r.used, stream.size());
            ASSERT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)), bitmap)
                << "seed " << seed;
        }
    }
}

// ---- Every control byte at every place its loops must stop ---------------------

// Every control byte: zero runs of 1 to 128, the three fill runs and the
// literal run of 1 to 32.
constexpr unsigned control_bytes = 256;

TEST(DecoderRuns, EveryRunInTheMiddleOfALongStream)
{
    std::mt19937 rng(1);
    // After each kind of run before it, as the runs before may leave
    // bytes past their end to be overwritten.
    const std::uint8_t before[] = {plain::zero_run(128),       plain::zero_run(33),        plain::zero_run(1),
                                   plain::literal_run(32),     plain::literal_run(1),      plain::fill_run(0x55, 32),
                                   plain::fill_run(0xAA, 2)};
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::uint8_t b : before) {
            SCOPED_TRACE(hex(c) + " after " + hex(b));
            Bytes s;
            plain::add_mixed_runs(s, 200, rng);
            plain::add_run(s, b, rng);
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            plain::add_run(s, b, rng);
            plain::add_mixed_runs(s, 300, rng);
            check(s, s.size(), high);
        }
}

TEST(DecoderRuns, EveryRunAsTheLastOfTheBlock)
{
    std::mt19937 rng(2);
    // Blocks of many lengths, so that the fast loops stop at every
    // distance from the end; the data goes on after the block.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::size_t before : {0u, 1u, 40u, 95u, 96u, 97u, 128u, 129u, 160u, 300u}) {
            SCOPED_TRACE(hex(c) + " after " + std::to_string(before) + " stream bytes");
            Bytes s;
            plain::add_mixed_runs(s, before, rng);
            plain::add_run(s, plain::literal_run(32), rng);
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            std::size_t length = s.size();
            plain::add_mixed_runs(s, 100, rng);
            check(s, length, high);
        }
}

TEST(DecoderRuns, EveryRunFollowedByFewBytesBeforeTheBlockEnds)
{
    std::mt19937 rng(7);
    // The run, then 0 to 80 literal runs of one byte (the fewest bitmap
    // bytes for the stream bytes) and the end of the block: whatever the
    // run wrote past its end must be overwritten or undone.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (unsigned after = 0; after <= 80; ++after) {
            SCOPED_TRACE(hex(c) + " and " + std::to_string(after) + " literal runs before the end");
            Bytes s;
            plain::add_mixed_runs(s, 200, rng);
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            for (unsigned i = 0; i < after; ++i)
                plain::add_run(s, plain::literal_run(1), rng);
            std::size_t length = s.size();
            plain::add_mixed_runs(s, 100, rng);
            check(s, length, high);
            if (HasFailure())
                return;
        }
}

TEST(DecoderRuns, EveryRunAtTheBitmapEnd)
{
    std::mt19937 rng(3);
    // The run starts `room` bytes before the end of the bitmap, and the
    // stream goes on past it; at medium resolution the image buffer is
    // larger than the bitmap, and nothing past the bitmap may change.
    for (std::size_t bitmap : {medium, high})
        for (unsigned c = 0; c < control_bytes; ++c)
            for (std::size_t room : {1u, 2u, 3u, 31u, 32u, 33u, 64u, 96u, 127u, 128u, 129u, 130u, 160u, 200u}) {
                SCOPED_TRACE(hex(c) + ", " + std::to_string(room) + " bytes before the end of a bitmap of " +
                             std::to_string(bitmap));
                Bytes s;
                plain::add_zeros(s, bitmap - room - 1);
                plain::add_run(s, plain::literal_run(1), rng);
                plain::add_run(s, static_cast<std::uint8_t>(c), rng);
                std::size_t length = s.size();
                plain::add_mixed_runs(s, 300, rng);
                check(s, s.size(), bitmap);
                // And a block that ends with that run.
                check(s, length, bitmap);
            }
}

TEST(DecoderRuns, EveryRunWhereTheDataEnds)
{
    std::mt19937 rng(4);
    // The span ends `ahead` bytes after the run's control byte, inside a
    // longer block: the data ended there. The loops must stop at the
    // span's end, not the block's, and keep what came.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::size_t ahead : {0u, 1u, 2u, 3u, 17u, 32u, 33u, 34u, 64u, 96u, 97u, 128u, 129u, 130u, 161u}) {
            SCOPED_TRACE(hex(c) + ", the data ending " + std::to_string(ahead) + " bytes after it");
            Bytes s;
            plain::add_mixed_runs(s, 300, rng);
            std::size_t head = s.size();
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            plain::add_mixed_runs(s, 300, rng);
            check(s, s.size(), high, head + ahead);
        }
}

TEST(DecoderRuns, EveryRunAtTheBlockEndWithNothingAfterIt)
{
    std::mt19937 rng(8);
    // The data ends with the block: a last literal run that reaches past
    // it finds nothing there and runs out; any other last run does not.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::size_t before : {0u, 1u, 100u, 200u}) {
            SCOPED_TRACE(hex(c) + " after " + std::to_string(before) + " stream bytes");
            Bytes s;
            plain::add_mixed_runs(s, before, rng);
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            std::size_t length = s.size() - ((c & 0xE0) == 0x60 ? 1 : 0);
            check(s, length, high, length);
        }
}

TEST(DecoderRuns, RandomStreamsOfEveryLengthAndSpan)
{
    std::mt19937 rng(6);
    for (int i = 0; i < 3000; ++i) {
        Bytes s = plain::random_stream(rng);
        std::size_t length = rng() % 8 ? s.size() : rng() % s.size();
        std::size_t bitmap = rng() % 2 ? high : medium;
        std::size_t available = rng() % 4 ? s.size() : rng() % (s.size() + 1);
        SCOPED_TRACE("case " + std::to_string(i));
        check(s, length, bitmap, available);
        if (HasFailure())
            return;
    }
}

// ---- Whole blocks of each density ------------------------------------------------

// Appends runs until they describe `bytes` bitmap bytes: a one-byte
// literal run with chance `literals` (in 1000), else a run of one to
// three bytes of random kind, and now and then a long zero or literal run.
void add_dense_runs(Bytes& s, std::size_t bytes, unsigned literals, std::mt19937& rng)
{
    for (std::size_t done = 0; done < bytes;) {
        std::uint8_t c;
        if (rng() % 1000 < literals)
            c = plain::literal_run(1);
        else if (rng() % 50 == 0)
            c = rng() % 2 ? plain::zero_run(33 + static_cast<unsigned>(rng() % 96))
                           : plain::literal_run(4 + static_cast<unsigned>(rng() % 29));
        else {
            auto k = 1 + static_cast<unsigned>(rng() % 3);
            switch (rng() % 5) {
            case 0: c = plain::zero_run(k); break;
            case 1: c = plain::fill_run(0xFF, k); break;
            case 2: c = plain::fill_run(0x55, k); break;
            case 3: c = plain::fill_run(0xAA, k); break;
            default: c = plain::literal_run(k);
            }
        }
        plain::add_run(s, c, rng);
        done += plain::run_length(c);
    }
}

// Appends runs of one to three bytes of random kind that describe exactly
// `bytes` bitmap bytes.
void add_short_runs(Bytes& s, std::size_t bytes, std::mt19937& rng)
{
    while (bytes > 0) {
        auto k = 1 + static_cast<unsigned>(rng() % 3);
        if (k > bytes)
            k = static_cast<unsigned>(bytes);
        switch (rng() % 5) {
        case 0: plain::add_run(s, plain::zero_run(k), rng); break;
        case 1: plain::add_run(s, plain::fill_run(0xFF, k), rng); break;
        case 2: plain::add_run(s, plain::fill_run(0x55, k), rng); break;
        case 3: plain::add_run(s, plain::fill_run(0xAA, k), rng); break;
        default: plain::add_run(s, plain::literal_run(k), rng);
        }
        bytes -= k;
    }
}

// Two runs, the first of them long, after a bitmap's worth of short runs
// of random kind (which the decoder takes two at a time), the first
// starting at every distance from the end of the bitmap around the room
// of the longest runs: together they may reach 256 bytes past where they
// start, and neither may write past the bitmap's end.
TEST(DecoderRuns, TwoLongRunsAtTheBitmapEndAfterShortRuns)
{
    std::mt19937 rng(10);
    const std::uint8_t pairs[][2] = {
        {plain::zero_run(128), plain::zero_run(128)},     {plain::zero_run(128), plain::literal_run(32)},
        {plain::fill_run(0x55, 32), plain::zero_run(128)}, {plain::zero_run(1), plain::zero_run(128)},
        {plain::zero_run(33), plain::fill_run(0xAA, 32)},  {plain::literal_run(32), plain::zero_run(128)},
    };
    for (std::size_t bitmap : {medium, high})
        for (const auto& pair : pairs)
            for (std::size_t room = 100; room <= 300; ++room) {
                SCOPED_TRACE(hex(pair[0]) + " and " + hex(pair[1]) + ", " + std::to_string(room) +
                             " bytes before the end of a bitmap of " + std::to_string(bitmap));
                Bytes s;
                add_short_runs(s, bitmap - room - 1, rng);
                // A literal run before them, so that the first of the two
                // starts a step of two runs.
                plain::add_run(s, plain::literal_run(1), rng);
                plain::add_run(s, pair[0], rng);
                plain::add_run(s, pair[1], rng);
                plain::add_mixed_runs(s, 300, rng);
                check(s, s.size(), bitmap);
                if (HasFailure())
                    return;
            }
}

// Blocks as long as a whole bitmap's worth of short runs and one-byte
// literal runs make them, from 0.6 to 2 stream bytes a bitmap byte,
// where the decoder walks the stream in other ways than in short or
// sparse blocks. The runs describe a little less or more than the
// bitmap; the block or the data ends anywhere.
TEST(DecoderRuns, LongBlocksOfShortRunsAndOneByteLiterals)
{
    std::mt19937 rng(9);
    for (std::size_t bitmap : {medium, high})
        for (unsigned literals : {0u, 300u, 700u, 900u, 980u, 1000u})
            for (int i = 0; i < 12; ++i) {
                SCOPED_TRACE("bitmap " + std::to_string(bitmap) + ", one-byte literals " + std::to_string(literals) +
                             " in 1000, case " + std::to_string(i));
                Bytes s;
                add_dense_runs(s, bitmap - 200 + rng() % 400, literals, rng);
                std::size_t length = s.size();
                plain::add_mixed_runs(s, 40, rng);
                check(s, length, bitmap);
                check(s, length - rng() % 300, bitmap);
                check(s, length, bitmap, length - rng() % 300);
                if (HasFailure())
                    return;
            }
}

}  // namespace

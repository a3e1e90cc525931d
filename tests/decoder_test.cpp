// The run-length decoder at every run kind and length, in the middle of
// long streams and at each place where its fast loops must stop: the end
// of the stream, the end of the bitmap and the end of the 64 KiB read
// buffer (a stream that straddles a refill). Every case is checked against
// a plain decoder written out below, on the whole image buffer: the bytes
// the stream does not reach must keep the previous graphic's bytes.
#include "decoder.h"
#include "harness.h"
#include "library.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

using fixture::Bytes;

namespace {

constexpr std::size_t read_buffer_size = sizeof card::InputFile::buffer;
constexpr std::size_t high = 44 * 208;
constexpr std::size_t medium = 22 * 104;

struct Expected {
    Bytes image;
    bool ended_early = false;
    std::size_t decoded = 0;
    std::size_t used = 0;  // stream bytes consumed
};

// The decoding rules, one byte at a time: the control byte's top bits
// give the kind, its low bits the length.
Expected plain_decode(const Bytes& s, std::size_t length, Bytes image, std::size_t bitmap)
{
    Expected e;
    auto put = [&](std::uint8_t b) {
        if (e.decoded < bitmap)
            image[e.decoded] = b;
        ++e.decoded;
    };
    while (e.used < length) {
        if (e.used >= s.size()) {
            e.ended_early = true;
            break;
        }
        unsigned c = s[e.used++];
        if (c >= 0x80) {
            for (unsigned k = ((c & 0x7F) ^ 0x13) + 1; k > 0; --k)
                put(0x00);
        } else if (c >= 0x60) {
            unsigned k = ((c & 0x1F) ^ 0x19) + 1;
            for (; k > 0 && e.used < s.size(); --k)
                put(s[e.used++]);
            if (k > 0) {
                e.ended_early = true;
                break;
            }
        } else {
            std::uint8_t b = c >= 0x40 ? 0xAA : c >= 0x20 ? 0x55 : 0xFF;
            for (unsigned k = ((c & 0x1F) ^ 0x15) + 1; k > 0; --k)
                put(b);
        }
    }
    e.image = std::move(image);
    return e;
}

// Control bytes, written from the kind and the length they mean.
std::uint8_t zero_run(unsigned k) { return static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)); }
std::uint8_t fill_run(std::uint8_t byte, unsigned k)
{
    unsigned kind = byte == 0xFF ? 0x00 : byte == 0x55 ? 0x20 : 0x40;
    return static_cast<std::uint8_t>(kind | ((k - 1) ^ 0x15));
}
std::uint8_t literal_run(unsigned k) { return static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19)); }

// The bitmap length a run of control byte c describes.
std::size_t run_length(std::uint8_t c)
{
    if (c >= 0x80)
        return ((c & 0x7Fu) ^ 0x13u) + 1;
    if (c >= 0x60)
        return ((c & 0x1Fu) ^ 0x19u) + 1;
    return ((c & 0x1Fu) ^ 0x15u) + 1;
}

// Appends the run of control byte c, with literal bytes from rng.
void add_run(Bytes& s, std::uint8_t c, std::mt19937& rng)
{
    s.push_back(c);
    if ((c & 0xE0) == 0x60)
        for (std::size_t i = run_length(c); i > 0; --i)
            s.push_back(static_cast<std::uint8_t>(rng()));
}

// Runs of every kind, more short than long, until `stream_bytes` stream
// bytes are there.
void add_mixed_runs(Bytes& s, std::size_t stream_bytes, std::mt19937& rng)
{
    std::size_t until = s.size() + stream_bytes;
    while (s.size() < until) {
        unsigned k = rng() % 4 ? 1 + static_cast<unsigned>(rng() % 3) : 1 + static_cast<unsigned>(rng() % 32);
        switch (rng() % 5) {
        case 0: add_run(s, zero_run(rng() % 4 ? k : 1 + static_cast<unsigned>(rng() % 128)), rng); break;
        case 1: add_run(s, fill_run(0xFF, k), rng); break;
        case 2: add_run(s, fill_run(0x55, k), rng); break;
        case 3: add_run(s, fill_run(0xAA, k), rng); break;
        default: add_run(s, literal_run(k), rng);
        }
    }
}

// Zero runs that describe exactly `bytes` bitmap bytes.
void add_zeros(Bytes& s, std::size_t bytes)
{
    for (; bytes > 0; bytes -= bytes < 128 ? bytes : 128)
        s.push_back(zero_run(static_cast<unsigned>(bytes < 128 ? bytes : 128)));
}

// One file that holds filler and then the stream under test at a chosen
// offset; the decoder reads it through the programs' own InputFile.
struct StreamFile {
    harness::TempDir dir;
    std::string path = dir / "d.png";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::unique_ptr<card::GraphicsLibrary> lib = std::make_unique<card::GraphicsLibrary>();

    StreamFile()
    {
        if (fd < 0)
            throw std::runtime_error("cannot create the test data file");
        Bytes filler(read_buffer_size, 0xEE);
        if (::write(fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
            throw std::runtime_error("cannot write the test data file");
    }
    ~StreamFile() { ::close(fd); }

    // Places `stream` at file offset `start` (at most the read buffer's
    // size), and opens the file with the read buffer filled from offset 0
    // and the position at `start`.
    void place(const Bytes& stream, std::size_t start)
    {
        card::input_close(lib->data);
        auto at = static_cast<off_t>(start);
        if (::pwrite(fd, stream.data(), stream.size(), at) != static_cast<ssize_t>(stream.size()) ||
            ::ftruncate(fd, at + static_cast<off_t>(stream.size())) != 0)
            throw std::runtime_error("cannot write the test data file");
        if (card::input_open(lib->data, path.c_str()) != card::OpenStatus::opened)
            throw std::runtime_error("cannot open the test data file");
        if (start > 0) {
            std::uint8_t first;
            if (!card::input_byte(lib->data, first))
                throw std::runtime_error("cannot read the test data file");
            card::input_seek(lib->data, start);
        }
    }
};

// The previous graphic's bytes, all but none of them zero or a fill
// byte; a little more than the largest bitmap, to see any write past it.
Bytes previous_image()
{
    Bytes image(card::max_bitmap_size + 256);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0x11 + i * 7 % 61);
    return image;
}

// Decodes `stream` (whose first `length` bytes form the block) placed at
// `start`, against the plain decoder, on the whole image buffer.
void check(StreamFile& f, const Bytes& stream, std::size_t length, std::size_t bitmap, std::size_t start)
{
    f.place(stream, start);
    Bytes image = previous_image();
    Expected want = plain_decode(stream, length, image, bitmap);
    card::DecodeResult got =
        card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(length), image.data(), bitmap);
    ASSERT_EQ(got.status == card::ReadStatus::ended_early, want.ended_early);
    ASSERT_NE(got.status, card::ReadStatus::failed);
    if (!want.ended_early) {
        EXPECT_EQ(got.decoded, want.decoded);
        EXPECT_EQ(f.lib->data.buffer_offset + f.lib->data.pos, start + want.used);
    }
    for (std::size_t i = 0; i < image.size(); ++i)
        if (image[i] != want.image[i]) {
            ADD_FAILURE() << "image byte " << i << " is " << int{image[i]} << ", not " << int{want.image[i]}
                          << " (the stream describes " << want.decoded << " bytes)";
            return;
        }
}

std::string hex(unsigned c)
{
    std::ostringstream os;
    os << "control byte 0x" << std::hex << c;
    return os.str();
}

// Every control byte: zero runs of 1 to 128, the three fill runs and the
// literal run of 1 to 32.
constexpr unsigned control_bytes = 256;

TEST(DecoderRuns, EveryRunInTheMiddleOfALongStream)
{
    StreamFile f;
    std::mt19937 rng(1);
    // After each kind of run before it, as the runs before may leave
    // bytes past their end to be overwritten.
    const std::uint8_t before[] = {zero_run(128), zero_run(33), zero_run(1), literal_run(32), literal_run(1),
                                   fill_run(0x55, 32), fill_run(0xAA, 2)};
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::uint8_t b : before) {
            SCOPED_TRACE(hex(c) + " after " + hex(b));
            Bytes s;
            add_mixed_runs(s, 200, rng);
            add_run(s, b, rng);
            add_run(s, static_cast<std::uint8_t>(c), rng);
            add_run(s, b, rng);
            add_mixed_runs(s, 300, rng);
            check(f, s, s.size(), high, 0);
        }
}

TEST(DecoderRuns, EveryRunAsTheLastOfTheStream)
{
    StreamFile f;
    std::mt19937 rng(2);
    // Streams of many lengths, so that the fast loops stop at every
    // distance from the end; the file goes on after the block.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::size_t before : {0u, 1u, 40u, 95u, 96u, 97u, 128u, 129u, 160u, 300u}) {
            SCOPED_TRACE(hex(c) + " after " + std::to_string(before) + " stream bytes");
            Bytes s;
            add_mixed_runs(s, before, rng);
            add_run(s, literal_run(32), rng);
            add_run(s, static_cast<std::uint8_t>(c), rng);
            std::size_t length = s.size();
            add_mixed_runs(s, 100, rng);
            check(f, s, length, high, 0);
        }
}

TEST(DecoderRuns, EveryRunFollowedByFewBytesBeforeTheStreamEnds)
{
    StreamFile f;
    std::mt19937 rng(7);
    // The run, then 0 to 80 literal runs of one byte (the fewest bitmap
    // bytes for the stream bytes) and the end of the stream: whatever the
    // run wrote past its end must be overwritten or undone.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (unsigned after = 0; after <= 80; ++after) {
            SCOPED_TRACE(hex(c) + " and " + std::to_string(after) + " literal runs before the end");
            Bytes s;
            add_mixed_runs(s, 200, rng);
            add_run(s, static_cast<std::uint8_t>(c), rng);
            for (unsigned i = 0; i < after; ++i)
                add_run(s, literal_run(1), rng);
            std::size_t length = s.size();
            add_mixed_runs(s, 100, rng);
            check(f, s, length, high, 0);
            if (HasFailure())
                return;
        }
}

TEST(DecoderRuns, EveryRunAtTheBitmapEnd)
{
    StreamFile f;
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
                add_zeros(s, bitmap - room - 1);
                add_run(s, literal_run(1), rng);
                add_run(s, static_cast<std::uint8_t>(c), rng);
                std::size_t length = s.size();
                add_mixed_runs(s, 300, rng);
                check(f, s, s.size(), bitmap, 0);
                // And a stream that ends with that run.
                check(f, s, length, bitmap, 0);
            }
}

TEST(DecoderRuns, EveryRunAcrossTheReadBufferEnd)
{
    StreamFile f;
    std::mt19937 rng(4);
    // The run's control byte `ahead` bytes before the end of the first
    // 64 KiB of the file, so that it, or the runs before it, straddle the
    // refill of the read buffer.
    for (unsigned c = 0; c < control_bytes; ++c)
        for (std::size_t ahead : {1u, 2u, 3u, 17u, 32u, 33u, 34u, 64u, 96u, 97u, 128u, 129u, 130u, 161u}) {
            SCOPED_TRACE(hex(c) + ", " + std::to_string(ahead) + " bytes before the read buffer's end");
            Bytes s;
            add_mixed_runs(s, 300, rng);
            std::size_t head = s.size();
            add_run(s, static_cast<std::uint8_t>(c), rng);
            add_mixed_runs(s, 300, rng);
            check(f, s, s.size(), high, read_buffer_size - ahead - head);
        }
}

// The block loop is entered anew after each refill of the read buffer; a
// refill that leaves only a little of the bitmap must not let it start,
// since its blocks would reach past the bitmap. The stream before the
// buffer's end describes all but `room` + 1 bytes; one zero byte comes
// after the refill, then every run.
TEST(DecoderRuns, EveryRunAfterARefillNearTheBitmapEnd)
{
    StreamFile f;
    std::mt19937 rng(6);
    for (std::size_t bitmap : {medium, high})
        for (unsigned c = 0; c < control_bytes; ++c)
            for (std::size_t room : {126u, 127u, 128u, 129u}) {
                SCOPED_TRACE(hex(c) + ", " + std::to_string(room) + " bytes of a bitmap of " +
                             std::to_string(bitmap) + " left after the refill");
                Bytes s;
                add_zeros(s, bitmap - room - 1);
                std::size_t head = s.size();
                s.push_back(zero_run(1));
                add_run(s, static_cast<std::uint8_t>(c), rng);
                add_mixed_runs(s, 300, rng);
                check(f, s, s.size(), bitmap, read_buffer_size - head);
            }
}

TEST(DecoderRuns, AStreamCutShortInsideTheFileAfterTheBufferEnd)
{
    StreamFile f;
    std::mt19937 rng(5);
    // The data file ends inside the block, at every distance from the
    // buffer's end: what was decoded agrees, and the rest keeps its bytes.
    for (std::size_t cut = 0; cut < 300; cut += 7) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes s;
        add_mixed_runs(s, 600, rng);
        std::size_t length = s.size();
        s.resize(400 + cut);
        check(f, s, length, high, read_buffer_size - 400);
    }
}

TEST(DecoderRuns, RandomStreamsOfEveryLengthAndPlace)
{
    StreamFile f;
    std::mt19937 rng(6);
    for (int i = 0; i < 3000; ++i) {
        Bytes s;
        std::size_t bytes = 1 + rng() % 700;
        if (rng() % 4 == 0) {
            for (std::size_t k = 0; k < bytes / 2; ++k)
                add_run(s, literal_run(1), rng);
        }
        add_mixed_runs(s, bytes, rng);
        std::size_t length = rng() % 8 ? s.size() : rng() % s.size();
        std::size_t bitmap = rng() % 2 ? high : medium;
        std::size_t start = rng() % 2 ? 0 : read_buffer_size - 1 - rng() % (s.size() + 40);
        SCOPED_TRACE("case " + std::to_string(i));
        check(f, s, length, bitmap, start);
        if (HasFailure())
            return;
    }
}

}  // namespace

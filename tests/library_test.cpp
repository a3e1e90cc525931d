// The library reader, on files built in code: the header and its verdict,
// the open sequence, the records, the index, the failed reads, and the
// blocks it hands the decoder from its read buffer.
#include "data_file.h"
#include "decoder.h"
#include "fixture.h"
#include "harness.h"
#include "library.h"
#include "memory_library.h"
#include "plain_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

using fixture::Bytes;

namespace {

// The header test, byte by byte.
TEST(LibraryHeader, Validity)
{
    struct Case {
        int byte;
        std::uint8_t value;
        bool valid;
    } cases[] = {
        {3, 0, true},   {3, 7, true},    {3, 8, false},  {3, 0xFF, false},
        {2, 1, false},  {2, 0x80, false}, {8, 200, true}, {8, 201, false},
        {8, 255, false}, {0, 0xFF, true}, {1, 0xFF, true}, {4, 0xFF, true},
        {7, 0xFF, true}, {9, 0xFF, true},
    };
    for (const Case& c : cases) {
        card::LibraryHeader h;
        h.bytes[3] = 7;
        h.bytes[c.byte] = c.value;
        EXPECT_EQ(card::header_verdict(h, card::ReadStatus::complete, nullptr) == card::HeaderVerdict::usable,
                  c.valid)
            << "byte " << c.byte << " = " << int{c.value};
    }
}

// The verdict for a run, in its order: a failed read first, then a
// library of low resolution only asked for M or H, whatever its other
// bytes, then a header short or not valid, then the resolution.
TEST(LibraryHeader, TheVerdictForARun)
{
    using V = card::HeaderVerdict;
    constexpr card::ReadStatus complete = card::ReadStatus::complete, short_read = card::ReadStatus::ended_early,
                               failed = card::ReadStatus::failed;
    struct Case {
        std::uint8_t byte2, flags, count;
        card::ReadStatus status;
        char letter;  // 0: the header alone
        V want;
    } cases[] = {
        {0, 7, 3, complete, 'H', V::usable},
        {0, 7, 3, failed, 'H', V::unreadable},
        {1, 9, 250, failed, 0, V::unreadable},
        {0, 1, 3, complete, 'M', V::low_only},
        {0, 1, 3, complete, 'H', V::low_only},
        {5, 1, 250, complete, 'H', V::low_only},
        {0, 1, 3, complete, 'L', V::usable},
        {0, 1, 3, short_read, 'M', V::wrong_file_type},
        {5, 1, 3, complete, 'L', V::wrong_file_type},
        {0, 3, 201, complete, 'L', V::wrong_file_type},
        {0, 9, 3, complete, 'H', V::wrong_file_type},
        {0, 5, 3, complete, 'M', V::resolution_missing},
        {0, 6, 3, complete, 'L', V::resolution_missing},
        {0, 0, 0, complete, 'L', V::resolution_missing},
        {0, 0, 0, complete, 0, V::usable},
        {0, 1, 3, complete, 0, V::usable},
        {0, 7, 3, short_read, 0, V::wrong_file_type},
        {2, 7, 3, complete, 0, V::wrong_file_type},
    };
    for (const Case& c : cases) {
        card::LibraryHeader h;
        h.bytes[2] = c.byte2;
        h.bytes[3] = c.flags;
        h.bytes[8] = c.count;
        const card::Resolution* res = c.letter == 0 ? nullptr : card::find_resolution(c.letter);
        EXPECT_EQ(card::header_verdict(h, c.status, res), c.want)
            << "byte 2 " << int{c.byte2} << ", flags " << int{c.flags} << ", count " << int{c.count} << ", status "
            << static_cast<int>(c.status) << ", " << (c.letter == 0 ? '-' : c.letter);
    }
}

TEST(LibraryOpen, TriesPngThenPogAndTheUpperCaseExtensions)
{
    struct Case {
        std::vector<std::string> present;
        card::OpenResult result;
        const char* data_name;
        const char* names_name;
    } cases[] = {
        {{"B.png", "B.pog", "B.pnm"}, card::OpenResult::opened, "B.png", "B.pnm"},
        {{"B.pog", "B.pnm"}, card::OpenResult::opened, "B.pog", "B.pnm"},
        {{"B.PNG", "B.pog", "B.PNM"}, card::OpenResult::opened, "B.PNG", "B.PNM"},
        {{"B.POG", "B.pnm"}, card::OpenResult::opened, "B.POG", "B.pnm"},
        {{"B.pnm"}, card::OpenResult::no_data_file, "", ""},
        {{"B.png"}, card::OpenResult::no_names_file, "", ""},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        for (const std::string& f : c.present)
            fixture::write_file(dir / f, harness::bytes(f));
        auto lib = std::make_unique<card::GraphicsLibrary>();
        std::string base = dir / "B";
        const char* bases[] = {base.c_str()};
        EXPECT_EQ(card::open_library(*lib, bases, 1), c.result);
        if (c.result != card::OpenResult::opened)
            continue;
        EXPECT_EQ(std::string(lib->data_name), dir / c.data_name);
        EXPECT_EQ(std::string(lib->names_name), dir / c.names_name);
        Bytes got(5);
        EXPECT_EQ(card::input_read(lib->data, got.data(), 5), 5u);
        EXPECT_EQ(got, harness::bytes(c.data_name)) << "the data file opened is the one named";
        card::input_close(lib->data);
        card::input_close(lib->names);
    }
}

TEST(LibraryOpen, LaterBaseNamesAreTriedWhenTheFirstFindsNothing)
{
    harness::TempDir dir;
    fixture::write_file(dir / "graphics.png", {});
    fixture::write_file(dir / "graphics.pnm", {});
    auto lib = std::make_unique<card::GraphicsLibrary>();
    std::string altered = dir / "GRaphics", typed = dir / "graphics";
    const char* bases[] = {altered.c_str(), typed.c_str()};
    EXPECT_EQ(card::open_library(*lib, bases, 2), card::OpenResult::opened);
    EXPECT_EQ(std::string(lib->data_name), dir / "graphics.png");
    EXPECT_EQ(std::string(lib->names_name), dir / "graphics.pnm");
    card::input_close(lib->data);
    card::input_close(lib->names);
}

TEST(LibraryIndex, BothEntriesAreFoundBeyondTheFirst64KiB)
{
    std::vector<fixture::Graphic> graphics;
    for (unsigned i = 0; i < 200; ++i) {
        fixture::Graphic g;
        g.name_record = fixture::name_record("G");
        g.low = Bytes(fixture::low_size, static_cast<std::uint8_t>(i));
        g.medium_stream = {0x79, static_cast<std::uint8_t>(i)};
        g.high_stream = {0x79, static_cast<std::uint8_t>(0xFF - i)};
        graphics.push_back(g);
    }
    fixture::Library lib = fixture::make_library(graphics);
    ASSERT_GT(fixture::index_offset(lib), 65536u);
    for (bool high_first : {false, true}) {
        lib.high_first = high_first;
        for (const card::Resolution* res : {card::find_resolution('M'), card::find_resolution('H')}) {
            DataFile f(fixture::data_file(lib));
            FileView view(f.lib->data);
            card::LibraryFacts facts = card::read_library_facts(view.lib);
            ASSERT_EQ(facts.count, 200u);
            // Walk every block of the resolution, past the other one.
            card::GraphicWalk walk = card::start_graphic_walk(view.lib, facts, *res);
            Bytes image(card::max_bitmap_size);
            card::GraphicResult r;
            for (unsigned i = 0; i < 200; ++i) {
                ASSERT_TRUE(card::next_graphic(walk, image.data(), r)) << "graphic " << i;
                EXPECT_EQ(r.status, card::GraphicStatus::fewer_bytes) << "one byte of the bitmap";
                EXPECT_EQ(image[0], res->letter == 'M' ? i : 0xFF - i) << "graphic " << i;
            }
            EXPECT_FALSE(card::next_graphic(walk, image.data(), r));
            EXPECT_FALSE(card::data_unreadable(view.lib));
        }
    }
}

TEST(LibraryRecords, ReadsComeBackToBackAndShortReadsKeepTheRest)
{
    Bytes data(10 + 572 + 100, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    DataFile f(data);
    card::LibraryHeader h;
    ASSERT_EQ(card::read_library_header(*f.lib, h), card::ReadStatus::complete);
    Bytes record(572, 0xAB);
    ASSERT_EQ(card::read_low_resolution_record(*f.lib, record.data()), card::ReadStatus::complete);
    EXPECT_EQ(record, Bytes(data.begin() + 10, data.begin() + 582));
    EXPECT_EQ(card::read_low_resolution_record(*f.lib, record.data()), card::ReadStatus::ended_early);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 100), Bytes(data.begin() + 582, data.end()));
    EXPECT_EQ(Bytes(record.begin() + 100, record.end()), Bytes(data.begin() + 110, data.begin() + 582))
        << "the bytes a short read did not reach keep the previous record";
}

TEST(LibraryRecords, AShortHeaderIsReported)
{
    DataFile f({0, 0, 0, 7});
    card::LibraryHeader h;
    EXPECT_EQ(card::read_library_header(*f.lib, h), card::ReadStatus::ended_early);
}

// Every read of the library reports a read the operating system failed as
// failed: never as the end of the file, never as a short header.
TEST(ReadErrors, AFailedReadIsNeverTheEndOfTheFile)
{
    struct Case {
        const char* what;
        bool names;
        card::ReadStatus (*read)(card::GraphicsLibrary& lib);
    } cases[] = {
        {"the header", false,
         [](card::GraphicsLibrary& lib) {
             card::LibraryHeader h;
             return card::read_library_header(lib, h);
         }},
        {"a low-resolution record", false,
         [](card::GraphicsLibrary& lib) {
             static std::uint8_t record[card::low_record_size];
             return card::read_low_resolution_record(lib, record);
         }},
        {"the header, by the walk", false,
         [](card::GraphicsLibrary& lib) {
             FileView view(lib.data);
             return card::read_library_facts(view.lib).header_read;
         }},
        {"a name record", true,
         [](card::GraphicsLibrary& lib) {
             std::uint8_t record[card::name_record_size] = {};
             return card::input_read_all(lib.names, record, sizeof record);
         }},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        auto lib = std::make_unique<card::GraphicsLibrary>();
        (c.names ? lib->names : lib->data).fd = unreadable_descriptor(dir);
        EXPECT_EQ(c.read(*lib), card::ReadStatus::failed) << c.what;
        card::input_close(lib->data);
        card::input_close(lib->names);
    }
    // The walk at every resolution, with either of its ways with faults,
    // in the index, a record or a block: it stops, unreadable.
    for (const card::Resolution& res : card::resolutions)
        for (bool stop_at_fault : {false, true}) {
            SCOPED_TRACE(std::string(1, res.letter) + (stop_at_fault ? ", stopping at a fault" : ""));
            harness::TempDir dir;
            auto lib = std::make_unique<card::GraphicsLibrary>();
            lib->data.fd = unreadable_descriptor(dir);
            FileView view(lib->data);
            card::LibraryFacts facts;
            facts.count = 3;
            card::GraphicWalk walk = card::start_graphic_walk(view.lib, facts, res, {.stop_at_fault = stop_at_fault});
            Bytes image(card::max_bitmap_size);
            card::GraphicResult r;
            EXPECT_FALSE(card::next_graphic(walk, image.data(), r));
            EXPECT_EQ(walk.stop, card::WalkStop::unreadable);
            EXPECT_TRUE(card::data_unreadable(view.lib));
            card::input_close(lib->data);
        }
}

// The index offsets: backwards into bytes already read, at and past the
// end of the file, and above 16 MiB, where all four bytes matter.
TEST(LibraryIndex, OffsetsAnywhereInTheFile)
{
    struct Case {
        const char* what;
        std::uint32_t offset;       // the medium offset in the index
        bool block;                 // a block of {0x79, value} stands there
        card::GraphicStatus status;  // of the walk's first graphic
    } cases[] = {
        {"into the low-resolution record", 10 + 100, true, card::GraphicStatus::fewer_bytes},
        {"at the header", 2, true, card::GraphicStatus::fewer_bytes},
        {"at the index itself", 10 + 572, false, card::GraphicStatus::data_ended},
        {"at the end of the file", 0, false, card::GraphicStatus::index_outside},
        {"one byte before the end", 1, false, card::GraphicStatus::data_ended},
        {"past the end", 0x00FFFFFF, false, card::GraphicStatus::index_outside},
        {"above 16 MiB", 0x01020304, true, card::GraphicStatus::fewer_bytes},
        {"above 2 GiB, past the end", 0x80000000, false, card::GraphicStatus::index_outside},
    };
    for (const Case& c : cases) {
        Bytes data(10 + 572 + 8, 0);
        data[3] = 7;
        data[8] = 1;
        std::uint32_t offset = c.offset == 0 ? 10 + 572 + 8 : c.offset == 1 ? 10 + 572 + 7 : c.offset;
        for (int b = 0; b < 4; ++b)
            data[10 + 572 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(offset >> (8 * b));
        const std::uint8_t value = static_cast<std::uint8_t>(0xC0 + (&c - cases));
        const Bytes block = {2, 0, 0x79, value};
        harness::TempDir dir;
        std::string path = dir / "d.png";
        fixture::write_file(path, data);
        if (c.block) {
            // Written in place; above 16 MiB the file is sparse.
            int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(offset)), 4);
            ::close(fd);
        }
        auto lib = std::make_unique<card::GraphicsLibrary>();
        ASSERT_EQ(card::input_open(lib->data, path.c_str()), card::OpenStatus::opened);
        FileView view(lib->data);
        // (The block at offset 2 spoils the header's byte 2: the walk does
        // not judge the header.)
        card::LibraryFacts facts = card::read_library_facts(view.lib);
        card::GraphicWalk walk = card::start_graphic_walk(view.lib, facts, *card::find_resolution('M'));
        Bytes image(card::max_bitmap_size);
        card::GraphicResult r;
        ASSERT_TRUE(card::next_graphic(walk, image.data(), r)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.block) {
            EXPECT_EQ(r.block_length, 2) << c.what;
            EXPECT_EQ(image[0], value) << c.what;
        } else if (c.status == card::GraphicStatus::data_ended && c.offset != 1) {
            EXPECT_EQ(r.block_length, offset & 0xFFFF) << c.what << ": the index's own first bytes";
        }
        EXPECT_FALSE(card::data_unreadable(view.lib));
        card::input_close(lib->data);
    }
}

}  // namespace

// ---- Blocks handed to the decoder from the read buffer -----------------------

namespace {

constexpr std::size_t read_buffer_size = sizeof card::InputFile::buffer;
constexpr std::size_t high = 44 * 208;
constexpr std::size_t medium = 22 * 104;

// One file that holds filler and then the stream under test at a chosen
// offset; the reader hands it to the decoder from its own InputFile.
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
    ~StreamFile()
    {
        card::input_close(lib->data);
        ::close(fd);
    }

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
    // The file offset of the next unread byte.
    std::uint64_t position() const { return lib->data.buffer_offset + lib->data.pos; }
};

// The `length`-byte stream at `at` decoded into `image` as the walk fed
// by a file decodes a block: from the input file's window of the block
// and what its last run may take past it.
card::StreamDecode decode_from_file(card::InputFile& in, std::uint64_t at, std::size_t length, std::uint8_t* image,
                                    std::size_t bitmap)
{
    std::size_t got = 0;
    const std::uint8_t* bytes = card::input_fetch(&in, at, length + card::max_stream_overrun, got);
    return card::decode_stream(bytes, got, length, image, bitmap);
}

// Decodes `stream` (whose first `length` bytes form the block) placed at
// `start` through the reader, against the plain decoder, on the whole
// image buffer; the runs must end where the plain decoder's do.
void check_block(StreamFile& f, const Bytes& stream, std::size_t length, std::size_t bitmap, std::size_t start)
{
    f.place(stream, start);
    Bytes image = plain::previous_image();
    plain::Expected want = plain::decode(stream, length, image, bitmap);
    card::StreamDecode got = decode_from_file(f.lib->data, start, length, image.data(), bitmap);
    ASSERT_EQ(got.ran_out, want.ended_early);
    ASSERT_FALSE(f.lib->data.error);
    if (!want.ended_early) {
        EXPECT_EQ(got.decoded, want.decoded);
        EXPECT_EQ(got.used, want.used);
    }
    plain::expect_image(image, want);
}

std::string hex(unsigned c)
{
    std::ostringstream os;
    os << "control byte 0x" << std::hex << c;
    return os.str();
}

TEST(ReaderBlocks, TheRunsEndWhereTheirLastRunDoes)
{
    // A block used exactly, and a last literal run that takes 1 and 31
    // bytes past the block; the file goes on after it.
    struct Case {
        Bytes stream;
        std::size_t length, used;
    } cases[] = {
        {{0x80, 0x35, 0x78, 0x12, 0x34, 0x92, 0xEE}, 6, 6},
        {{0x7B, 0x0A, 0x0B, 0x0C, 0xEC}, 3, 4},
        {{0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
          28, 29, 30, 31, 32, 0xEC},
         2, 33},
        {{}, 0, 0},
    };
    StreamFile f;
    for (const Case& c : cases) {
        f.place(c.stream, 100);
        Bytes image(card::max_bitmap_size, 0);
        card::StreamDecode r = decode_from_file(f.lib->data, 100, c.length, image.data(), high);
        EXPECT_FALSE(r.ran_out);
        EXPECT_EQ(r.used, c.used);
    }
}

TEST(ReaderBlocks, EveryRunAcrossTheReadBufferEnd)
{
    StreamFile f;
    std::mt19937 rng(4);
    // The run's control byte `ahead` bytes before the end of what the
    // first read brought, so that it, or the runs before it, straddle the
    // refill of the read buffer.
    for (unsigned c = 0; c < 256; ++c)
        for (std::size_t ahead : {1u, 2u, 3u, 17u, 32u, 33u, 34u, 64u, 96u, 97u, 128u, 129u, 130u, 161u}) {
            SCOPED_TRACE(hex(c) + ", " + std::to_string(ahead) + " bytes before the read buffer's end");
            Bytes s;
            plain::add_mixed_runs(s, 300, rng);
            std::size_t head = s.size();
            plain::add_run(s, static_cast<std::uint8_t>(c), rng);
            plain::add_mixed_runs(s, 300, rng);
            check_block(f, s, s.size(), high, read_buffer_size - ahead - head);
        }
}

// A block near the end of what the buffer holds that leaves only a little
// of the bitmap after its refill point: the stream before the buffer's
// end describes all but `room` + 1 bytes; one zero byte comes after, then
// every run.
TEST(ReaderBlocks, EveryRunAfterARefillNearTheBitmapEnd)
{
    StreamFile f;
    std::mt19937 rng(6);
    for (std::size_t bitmap : {medium, high})
        for (unsigned c = 0; c < 256; ++c)
            for (std::size_t room : {126u, 127u, 128u, 129u}) {
                SCOPED_TRACE(hex(c) + ", " + std::to_string(room) + " bytes of a bitmap of " +
                             std::to_string(bitmap) + " left after the refill");
                Bytes s;
                plain::add_zeros(s, bitmap - room - 1);
                std::size_t head = s.size();
                s.push_back(plain::zero_run(1));
                plain::add_run(s, static_cast<std::uint8_t>(c), rng);
                plain::add_mixed_runs(s, 300, rng);
                check_block(f, s, s.size(), bitmap, read_buffer_size - head);
            }
}

TEST(ReaderBlocks, AStreamCutShortInsideTheFileAfterTheBufferEnd)
{
    StreamFile f;
    std::mt19937 rng(5);
    // The data file ends inside the block, at every distance from the
    // buffer's end: what was decoded agrees, and the rest keeps its bytes.
    for (std::size_t cut = 0; cut < 300; cut += 7) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes s;
        plain::add_mixed_runs(s, 600, rng);
        std::size_t length = s.size();
        s.resize(400 + cut);
        check_block(f, s, length, high, read_buffer_size - 400);
    }
}

// Blocks of the longest length, 65535 bytes, with a literal run at their
// end that takes 31 bytes past it, at every kind of place in the buffer:
// the reader must hand over the block and its overrun in one window.
TEST(ReaderBlocks, TheLongestBlockAtEveryPlaceInTheBuffer)
{
    StreamFile f;
    std::mt19937 rng(9);
    Bytes s;
    while (s.size() < 65535 - 33)
        plain::add_run(s, plain::literal_run(1 + static_cast<unsigned>(rng() % 32)), rng);
    while (s.size() < 65535 - 1)
        s.push_back(plain::zero_run(1));
    plain::add_run(s, plain::literal_run(32), rng);
    ASSERT_EQ(s.size(), 65535u + 32);
    s.push_back(0x99);
    for (std::size_t start : {0u, 1u, 37u, 4096u, 65535u, 65536u}) {
        SCOPED_TRACE("at " + std::to_string(start));
        check_block(f, s, 65535, high, start);
    }
}

TEST(ReaderBlocks, RandomStreamsOfEveryLengthAndPlace)
{
    StreamFile f;
    std::mt19937 rng(6);
    for (int i = 0; i < 3000; ++i) {
        Bytes s = plain::random_stream(rng);
        std::size_t length = rng() % 8 ? s.size() : rng() % s.size();
        std::size_t bitmap = rng() % 2 ? high : medium;
        std::size_t start = rng() % 2 ? 0 : read_buffer_size - 1 - rng() % (s.size() + 40);
        SCOPED_TRACE("case " + std::to_string(i));
        check_block(f, s, length, bitmap, start);
        if (HasFailure())
            return;
    }
}

TEST(ReaderBlocks, RoundTripsTheFixtureEncoderThroughALibrary)
{
    for (std::size_t size : {fixture::medium_size, fixture::high_size}) {
        for (unsigned seed = 0; seed < 20; ++seed) {
            Bytes bitmap = fixture::mixed_bitmap(size, seed);
            Bytes stream = fixture::encode_stream(bitmap);
            DataFile f(stream);
            Bytes image(card::max_bitmap_size, 0);
            card::StreamDecode r = decode_from_file(f.lib->data, 0, stream.size(), image.data(), size);
            ASSERT_FALSE(r.ran_out);
            ASSERT_EQ(r.decoded, size);
            ASSERT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)), bitmap)
                << "seed " << seed;
            EXPECT_EQ(r.used, stream.size());
        }
    }
}

}  // namespace

// The library reader, on files built in code: the open sequence, the
// header, the records, the index, the blocks it hands the decoder from its
// read buffer, its input layer, and the library held in memory.
#include "decoder.h"
#include "fixture.h"
#include "harness.h"
#include "library.h"
#include "memory_library.h"
#include "old_library.h"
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

// A GraphicsLibrary whose data file holds `data`, opened straight.
struct DataFile {
    harness::TempDir dir;
    std::unique_ptr<card::GraphicsLibrary> lib = std::make_unique<card::GraphicsLibrary>();
    explicit DataFile(const Bytes& data)
    {
        fixture::write_file(dir / "d.png", data);
        if (card::input_open(lib->data, (dir / "d.png").c_str()) != card::OpenStatus::opened)
            throw std::runtime_error("cannot open the test data file");
    }
    ~DataFile() { card::input_close(lib->data); }
    // The file offset of the next unread byte.
    std::uint64_t position() const { return lib->data.buffer_offset + lib->data.pos; }
};

// The library of an open data file as the walk reads it, through the
// input file's own window, as cardlux does: its size unknown.
struct FileView {
    card::FileReader reader;
    card::MemoryLibrary lib;
    explicit FileView(card::InputFile& in)
    {
        reader = {card::input_fetch, &in, &in.error};
        lib.data_size = card::unknown_size;
        lib.reader = &reader;
    }
    FileView(const FileView&) = delete;
};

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

}  // namespace

namespace {

// A descriptor on which every read fails (a directory: EISDIR), to stand
// for a file the operating system cannot read.
int unreadable_descriptor(const harness::TempDir& dir)
{
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the directory");
    return fd;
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

// (That cardlux's conversion loop creates no file for a graphic whose
// name record cannot be read is tested with the loop.)
TEST(ReadErrors, TheNamesCopyReportsAnUnreadableNamesFile)
{
    harness::TempDir dir;
    auto lib = std::make_unique<card::GraphicsLibrary>();
    lib->names.fd = unreadable_descriptor(dir);
    lib->names.error = false;
    harness::TempDir target;
    EXPECT_EQ(card::copy_names_file(lib->names, (target / "GRAPHICS.nam").c_str()), card::CopyResult::read_failed);
    EXPECT_TRUE(harness::entries(target.path).empty()) << "no names file and no temporary file are left";
    card::input_close(lib->names);
}

// A data file on which seeking fails (a pipe: ESPIPE): the seek to an
// index entry beyond what a read ahead would bring, and a skip as far, make
// the next read fail instead of reading on from the wrong place. A short
// skip forward reads on, which is right on a pipe too.
TEST(ReadErrors, AFailedSeekMakesTheNextReadFail)
{
    for (int skip : {0, 1, 2}) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        Bytes header(10, 0);
        header[3] = 7;
        header[8] = 200;  // the index entry lies 114,410 bytes in
        ASSERT_EQ(::write(p[1], header.data(), header.size()), 10);
        auto lib = std::make_unique<card::GraphicsLibrary>();
        lib->data.fd = p[0];
        card::LibraryHeader h;
        ASSERT_EQ(card::read_library_header(*lib, h), card::ReadStatus::complete) << "offset 0 needs no seek";
        // The rest of the file comes only now, past the bytes read.
        Bytes rest(600);
        for (std::size_t i = 0; i < rest.size(); ++i)
            rest[i] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(::write(p[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        ::close(p[1]);
        std::uint8_t got[4] = {};
        if (skip == 1) {
            card::input_skip(lib->data, 100000);
            EXPECT_EQ(card::input_read_all(lib->data, got, 4), card::ReadStatus::failed);
        } else if (skip == 2) {
            card::input_skip(lib->data, 572);
            EXPECT_EQ(card::input_read_all(lib->data, got, 4), card::ReadStatus::complete);
            EXPECT_EQ(Bytes(got, got + 4), (Bytes{572 & 0xFF, 573 & 0xFF, 574 & 0xFF, 575 & 0xFF}));
        } else {
            // The walk's read of the index entry.
            FileView view(lib->data);
            card::LibraryFacts facts;
            facts.count = 200;
            card::start_graphic_walk(view.lib, facts, *card::find_resolution('M'));
            EXPECT_TRUE(card::data_unreadable(view.lib));
        }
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

// ---- The input layer -----------------------------------------------------------

namespace {

// A file of `size` bytes, byte i being a function of i that does not
// repeat within 251 bytes.
Bytes counting(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i % 251);
    return data;
}

// Seeks to every kind of place relative to what the buffer holds: before
// it (one byte, far, offset 0), inside it, at its end, a little and far
// beyond. After each seek the next bytes read are the file's bytes there.
// The buffer is made to start after offset 0 both by a far seek and by a
// window that moved the unread bytes to its start.
TEST(InputFile, EverySeekReadsTheBytesAtItsTarget)
{
    const Bytes data = counting(300000);
    DataFile f(data);
    card::InputFile& in = f.lib->data;
    struct Step {
        const char* what;
        std::uint64_t target;
    };
    auto read_at = [&](const Step& s) {
        card::input_seek(in, s.target);
        std::uint8_t got[8] = {};
        ASSERT_EQ(card::input_read(in, got, sizeof got), sizeof got) << s.what;
        EXPECT_EQ(Bytes(got, got + 8), Bytes(data.begin() + static_cast<std::ptrdiff_t>(s.target),
                                             data.begin() + static_cast<std::ptrdiff_t>(s.target + 8)))
            << s.what;
    };
    // Fills the buffer so that it starts after offset 0, and returns where.
    auto away_from_the_start = [&](int way) {
        card::input_seek(in, 0);
        std::uint8_t b;
        EXPECT_TRUE(card::input_byte(in, b));
        if (way == 0) {
            card::input_seek(in, 200000);  // far: the buffer starts at 200000
            EXPECT_TRUE(card::input_byte(in, b));
        } else {
            card::input_seek(in, 60000);  // a window from 60000 on moves the buffer's start there
            EXPECT_GE(card::input_window(in, 20000), 20000u);
        }
        EXPECT_GT(in.buffer_offset, 0u) << "the buffer starts after offset 0";
        return in.buffer_offset;
    };
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "after a far seek" : "after a window");
        const std::uint64_t start = away_from_the_start(way);
        const Step steps[] = {
            {"one byte before the buffer", start - 1},
            {"inside the buffer", start + 100},
            {"seven bytes before the buffer", start - 7},
            {"at the start of the buffer", start},
            {"the start of the file", 0},
        };
        for (const Step& s : steps) {
            ASSERT_EQ(away_from_the_start(way), start) << s.what;
            read_at(s);
        }
    }
    // Forward: at the end of the buffer, a little past it, far past it.
    card::input_seek(in, 0);
    std::uint8_t b;
    ASSERT_TRUE(card::input_byte(in, b));
    const std::uint64_t end = in.buffer_offset + in.len;
    for (const Step& s : {Step{"at the buffer's end", end}, Step{"a little past it", end + 1000},
                          Step{"far past it", end + 100000}}) {
        card::input_seek(in, 0);
        ASSERT_TRUE(card::input_byte(in, b));
        read_at(s);
    }
}

TEST(InputFile, AWindowHoldsWhatTheFileHasAndMovesNothing)
{
    const Bytes data = counting(100000);
    DataFile f(data);
    card::InputFile& in = f.lib->data;
    std::uint8_t b;
    ASSERT_TRUE(card::input_byte(in, b));
    struct Case {
        std::uint64_t at;
        std::size_t count, available;
    } cases[] = {
        {10, 100, card::input_buffer_size - 10},  // already in the buffer
        {60000, 40000, 40000},                    // straddles the buffer's end
        {65000, card::input_buffer_size, 35000},  // the file ends first
        {99999, 32, 1},
        {100000, 32, 0},
        {10, 100, 100000 - 10},  // back before the buffer, after the end was met
    };
    for (const Case& c : cases) {
        card::input_seek(in, c.at);
        std::size_t got = card::input_window(in, c.count);
        EXPECT_GE(got, c.count < c.available ? c.count : c.available) << "at " << c.at;
        if (c.available < c.count) {
            EXPECT_EQ(got, c.available) << "at " << c.at;
        }
        EXPECT_EQ(in.buffer_offset + in.pos, c.at) << "the read position stays";
        ASSERT_LE(in.pos + got, sizeof in.buffer);
        EXPECT_EQ(Bytes(in.buffer + in.pos, in.buffer + in.pos + got),
                  Bytes(data.begin() + static_cast<std::ptrdiff_t>(c.at),
                        data.begin() + static_cast<std::ptrdiff_t>(c.at + got)))
            << "at " << c.at;
    }
}

}  // namespace

// ---- A library held in memory --------------------------------------------------

namespace {

card::MemoryLibrary in_memory(const Bytes& data, const Bytes* names)
{
    card::MemoryLibrary lib;
    lib.data = data.data();
    lib.data_size = data.size();
    lib.has_names = names != nullptr;
    if (names != nullptr) {
        lib.names = names->data();
        lib.names_size = names->size();
    }
    return lib;
}

TEST(MemoryLibrary, FactsOfTheHeader)
{
    struct Case {
        Bytes data;
        bool whole, valid;
        unsigned flags, count;
        bool low, medium, high;
    } cases[] = {
        {{0, 0, 0, 7, 0, 0, 0, 0, 3, 0}, true, true, 7, 3, true, true, true},
        {{0, 0, 0, 2, 0, 0, 0, 0, 200, 0}, true, true, 2, 200, false, true, false},
        {{0, 0, 0, 5, 0, 0, 0, 0, 201, 0}, true, false, 5, 201, true, false, true},
        {{0, 0, 1, 7, 0, 0, 0, 0, 1, 0}, true, false, 7, 1, true, true, true},
        {{0, 0, 0, 8, 0, 0, 0, 0, 1, 0}, true, false, 8, 1, false, false, false},
        {{0, 0, 0, 7, 0, 0, 0, 0, 1}, false, false, 7, 1, true, true, true},
        {{}, false, false, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        card::LibraryFacts f = card::read_library_facts(in_memory(c.data, nullptr));
        SCOPED_TRACE(std::to_string(c.data.size()) + " bytes, flags " + std::to_string(c.flags));
        EXPECT_EQ(f.header_whole, c.whole);
        EXPECT_EQ(f.valid, c.valid);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.holds[0], c.low);
        EXPECT_EQ(f.holds[1], c.medium);
        EXPECT_EQ(f.holds[2], c.high);
    }
}

// The walk gives every graphic at every resolution as the fixture drew
// it, whichever resolution's blocks come first.
TEST(MemoryLibrary, AWholeLibraryWalksToTheFixturesBitmaps)
{
    std::vector<fixture::Graphic> graphics;
    for (unsigned i = 0; i < 5; ++i)
        // Appended, not "G" + a temporary: GCC 12 warns falsely of overlap (-Wrestrict) there at -O2.
        graphics.push_back(fixture::make_graphic(std::string("G").append(std::to_string(i)), i + 1));
    fixture::Library lib = fixture::make_library(graphics);
    for (bool high_first : {false, true}) {
        lib.high_first = high_first;
        Bytes data = fixture::data_file(lib), names = fixture::names_file(lib);
        card::MemoryLibrary m = in_memory(data, &names);
        card::LibraryFacts facts = card::read_library_facts(m);
        ASSERT_TRUE(facts.valid);
        for (const card::Resolution& res : card::resolutions) {
            SCOPED_TRACE(std::string(1, res.letter) + (high_first ? ", high blocks first" : ""));
            card::GraphicWalk walk = card::start_graphic_walk(m, facts, res);
            Bytes image(card::max_bitmap_size + 1, 0x77);
            card::GraphicResult r;
            unsigned seen = 0;
            while (card::next_graphic(walk, image.data(), r)) {
                ASSERT_EQ(r.index, seen);
                EXPECT_EQ(r.status, card::GraphicStatus::whole);
                const fixture::Graphic& g = graphics[seen];
                const Bytes& want = res.letter == 'L' ? g.low : res.letter == 'M' ? g.medium : g.high;
                EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
                EXPECT_EQ(image[want.size()], 0x77) << "nothing past the bitmap";
                std::uint8_t record[16] = {};
                EXPECT_EQ(card::read_graphic_name(m, seen, record), 16u);
                EXPECT_EQ(Bytes(record, record + 16), g.name_record);
                ++seen;
            }
            EXPECT_EQ(seen, 5u);
            EXPECT_FALSE(card::next_graphic(walk, image.data(), r)) << "the walk stays over";
        }
    }
}

// One status for each fault, at high resolution; the graphic after a
// faulty one is found where cardlux would look for it.
TEST(MemoryLibrary, EachGraphicSaysWhatWasFound)
{
    const std::size_t bitmap = 44 * 208;
    Bytes whole;  // a stream of exactly the bitmap
    plain::add_zeros(whole, bitmap);
    Bytes fewer;  // 100 bytes short
    plain::add_zeros(fewer, bitmap - 100);
    Bytes more = whole;  // one zero byte too many
    more.push_back(plain::zero_run(1));
    struct Case {
        const char* what;
        std::vector<Bytes> streams;  // the high streams, the medium ones are {0x79, 1}
        std::size_t cut;             // bytes cut from the end of the data file
        std::vector<card::GraphicStatus> want;
    } cases[] = {
        {"whole", {whole, whole}, 0, {card::GraphicStatus::whole, card::GraphicStatus::whole}},
        {"fewer, then whole", {fewer, whole}, 0, {card::GraphicStatus::fewer_bytes, card::GraphicStatus::whole}},
        {"more, then whole", {more, whole}, 0, {card::GraphicStatus::more_bytes, card::GraphicStatus::whole}},
        {"cut inside the last block", {whole, whole}, 3,
         {card::GraphicStatus::whole, card::GraphicStatus::data_ended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fixture::Graphic> graphics;
        for (const Bytes& s : c.streams) {
            fixture::Graphic g = fixture::make_graphic("G", 1);
            g.medium_stream = {0x79, 1};
            g.high_stream = s;
            graphics.push_back(g);
        }
        fixture::Library lib = fixture::make_library(graphics);
        lib.high_first = false;
        Bytes data = fixture::data_file(lib);
        data.resize(data.size() - c.cut);
        card::MemoryLibrary m = in_memory(data, nullptr);
        card::LibraryFacts facts = card::read_library_facts(m);
        card::GraphicWalk walk = card::start_graphic_walk(m, facts, *card::find_resolution('H'));
        Bytes image(card::max_bitmap_size, 0x77);
        card::GraphicResult r;
        for (card::GraphicStatus want : c.want) {
            ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
            EXPECT_EQ(r.status, want) << "graphic " << r.index;
            if (want == card::GraphicStatus::fewer_bytes) {
                EXPECT_EQ(image[bitmap - 1], 0) << "the rest is white";
            }
        }
        EXPECT_FALSE(card::next_graphic(walk, image.data(), r));
        std::uint8_t record[16];
        EXPECT_EQ(card::read_graphic_name(m, 0, record), 0u) << "no names file";
    }
}

// A last literal run past its block moves the next block on: the walk
// finds it where the run ends, as cardlux does. The library is written by
// hand: graphic 0's medium block takes two bytes past its length, and the
// high block that follows stands after them.
TEST(MemoryLibrary, ALiteralPastItsBlockMovesTheNextBlockOn)
{
    Bytes data(10 + 572 * 2 + 8, 0);
    data[3] = 7;
    data[8] = 2;
    const std::size_t blocks = data.size();
    data[10 + 572 * 2] = static_cast<std::uint8_t>(blocks);
    data[10 + 572 * 2 + 1] = static_cast<std::uint8_t>(blocks >> 8);
    // graphic 0 medium: length 2, the run 0x7B takes 3 literal bytes
    data.insert(data.end(), {2, 0, 0x7B, 0xA1, 0xA2, 0xA3});
    // graphic 0 high: length 1, one zero byte
    data.insert(data.end(), {1, 0, 0x93});
    // graphic 1 medium: length 2, one literal byte 0xB1
    data.insert(data.end(), {2, 0, 0x79, 0xB1});
    card::MemoryLibrary m = in_memory(data, nullptr);
    card::LibraryFacts facts = card::read_library_facts(m);
    card::GraphicWalk walk = card::start_graphic_walk(m, facts, *card::find_resolution('M'));
    Bytes image(card::max_bitmap_size, 0);
    card::GraphicResult r;
    ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
    EXPECT_EQ(r.status, card::GraphicStatus::fewer_bytes) << "3 bytes of 2288: fewer comes first";
    EXPECT_EQ(r.used, 4u);
    EXPECT_EQ(r.block_length, 2u);
    ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.block_length, 2u);
    EXPECT_EQ(image[0], 0xB1);
    EXPECT_EQ(image[1], 0x00) << "cleared to white first";
}

TEST(MemoryLibrary, TheIndexMissingOrPointingOutside)
{
    struct Case {
        const char* what;
        std::size_t size;         // of the data file
        std::uint32_t offset;     // in the medium entry
        card::GraphicStatus want;
    } cases[] = {
        {"the index cut", 10 + 572 + 3, 0, card::GraphicStatus::data_ended},
        {"pointing at the end", 10 + 572 + 8, 10 + 572 + 8, card::GraphicStatus::index_outside},
        {"pointing past the end", 10 + 572 + 8, 0x01000000, card::GraphicStatus::index_outside},
        {"pointing at its last byte", 10 + 572 + 8, 10 + 572 + 7, card::GraphicStatus::data_ended},
    };
    for (const Case& c : cases) {
        Bytes data(10 + 572 + 8, 0);
        data[3] = 7;
        data[8] = 1;
        for (int b = 0; b < 4; ++b)
            data[10 + 572 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(c.offset >> (8 * b));
        data.resize(c.size);
        card::MemoryLibrary m = in_memory(data, nullptr);
        card::GraphicWalk walk = card::start_graphic_walk(m, card::read_library_facts(m), *card::find_resolution('M'));
        Bytes image(card::max_bitmap_size, 0x77);
        card::GraphicResult r;
        ASSERT_TRUE(card::next_graphic(walk, image.data(), r)) << c.what;
        EXPECT_EQ(r.status, c.want) << c.what;
        EXPECT_EQ(image[0], 0) << c.what << ": white";
    }
}

TEST(MemoryLibrary, LowRecordsAndTheirNamesCutShort)
{
    Bytes data(10 + 572 + 100, 0x5A);
    data[2] = 0;
    data[3] = 1;
    data[8] = 3;
    Bytes names(16 + 5, 'N');
    card::MemoryLibrary m = in_memory(data, &names);
    card::GraphicWalk walk = card::start_graphic_walk(m, card::read_library_facts(m), card::resolutions[0]);
    Bytes image(card::max_bitmap_size, 0x77);
    card::GraphicResult r;
    const card::GraphicStatus want[] = {card::GraphicStatus::whole, card::GraphicStatus::data_ended,
                                        card::GraphicStatus::data_ended};
    const std::size_t used[] = {572, 100, 0};
    const std::size_t name_bytes[] = {16, 5, 0};
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
        EXPECT_EQ(r.status, want[i]) << i;
        EXPECT_EQ(r.used, used[i]) << i;
        EXPECT_EQ(image[used[i]], used[i] == 572 ? 0x77 : 0) << i << ": the rest is white, nothing past the bitmap";
        std::uint8_t record[16];
        std::memset(record, 0xCC, sizeof record);
        EXPECT_EQ(card::read_graphic_name(m, i, record), name_bytes[i]) << i;
        EXPECT_EQ(record[15], name_bytes[i] == 16 ? 'N' : 0xCC) << i << ": a cut record leaves the rest";
    }
}

// A data file read through a window, as cardtools reads it: the bytes of
// `data`, and a read that fails from `fail_at` on.
struct WindowSource {
    const Bytes* data = nullptr;
    std::uint64_t fail_at = ~std::uint64_t{0};
};

long read_window_source(void* context, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    const WindowSource& s = *static_cast<const WindowSource*>(context);
    if (offset >= s.fail_at)
        return -1;
    if (offset >= s.data->size())
        return 0;
    std::uint64_t n = std::min<std::uint64_t>({count, s.data->size() - offset, s.fail_at - offset});
    std::memcpy(into, s.data->data() + offset, static_cast<std::size_t>(n));
    return static_cast<long>(n);
}

// What a walk gives at one resolution: each graphic's result and bitmap.
struct Walked {
    std::vector<std::string> graphics;  // "index status block_length used decoded" and the bitmap
    bool unreadable = false;
};

Walked walk_all(const card::MemoryLibrary& m, const card::Resolution& res, card::WalkOptions options = {})
{
    Walked w;
    card::LibraryFacts facts = card::read_library_facts(m);
    card::GraphicWalk walk = card::start_graphic_walk(m, facts, res, options);
    Bytes image(card::max_bitmap_size, 0);
    card::GraphicResult r;
    while (card::next_graphic(walk, image.data(), r)) {
        std::ostringstream line;
        line << r.index << " " << static_cast<int>(r.status) << " " << r.block_length << " " << r.used << " "
             << r.decoded << " ";
        line.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(card::bitmap_size(res)));
        w.graphics.push_back(line.str());
    }
    w.unreadable = card::data_unreadable(m);
    return w;
}

// Seen through a window of any size that holds a block, or read from a
// file through the input file's own window, a data file walks to the same
// results and bitmaps as held whole, on a library larger than the window,
// whole, cut short or with blocks whose streams run past their ends, with
// the walk's default ways and with cardlux's; and a read that fails ends
// the walk where it fails, said so.
TEST(MemoryLibrary, AWindowWalksAsTheWholeFileDoes)
{
    fixture::Library lib = fixture::make_library(fixture::numbered_graphics(200));
    Bytes whole = fixture::data_file(lib);
    fixture::Layout layout = fixture::layout(lib);
    ASSERT_GT(whole.size(), 2 * card::min_window_size);
    Bytes overrun = whole;
    // Graphic 3's medium block made 5 bytes shorter: its last run reaches past it.
    std::size_t m3 = layout.medium[3].start;
    std::uint16_t length = static_cast<std::uint16_t>(overrun[m3] | overrun[m3 + 1] << 8);
    overrun[m3] = static_cast<std::uint8_t>((length - 5) & 0xFF);
    overrun[m3 + 1] = static_cast<std::uint8_t>((length - 5) >> 8);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"whole", whole},
        {"an overrun", overrun},
        {"cut in the records", Bytes(whole.begin(), whole.begin() + 10 + 572 * 150 + 9)},
        {"cut in the index", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(layout.index) + 6)},
        {"cut in the blocks", Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(whole.size() / 3))},
    };
    const card::WalkOptions ways[] = {{}, {.keep_previous = true, .stop_at_fault = true}};
    for (const auto& [what, data] : files) {
        card::MemoryLibrary held = in_memory(data, nullptr);
        for (const card::Resolution& res : card::resolutions)
            for (const card::WalkOptions& options : ways) {
                SCOPED_TRACE(what + ", " + res.letter + (options.stop_at_fault ? ", cardlux's ways" : ""));
                Walked want = walk_all(held, res, options);
                ASSERT_FALSE(want.unreadable);
                DataFile f(data);
                f.lib->data.refill = 40 * 1024;  // as cardlux reads
                FileView view(f.lib->data);
                Walked from_file = walk_all(view.lib, res, options);
                EXPECT_FALSE(from_file.unreadable);
                EXPECT_TRUE(from_file.graphics == want.graphics) << "read from a file";
            }
        for (const card::Resolution& res : card::resolutions) {
            Walked want = walk_all(held, res);
            ASSERT_FALSE(want.unreadable);
            for (std::size_t room : {card::min_window_size, card::min_window_size + 1000, std::size_t{300000}}) {
                SCOPED_TRACE(what + ", " + res.letter + ", a window of " + std::to_string(room));
                Bytes buffer(room);
                WindowSource source{&data};
                card::DataWindow window;
                window.bytes = buffer.data();
                window.room = room;
                window.read = read_window_source;
                window.context = &source;
                card::MemoryLibrary seen;
                seen.data_size = data.size();
                seen.window = &window;
                Walked got = walk_all(seen, res);
                EXPECT_FALSE(got.unreadable);
                EXPECT_TRUE(got.graphics == want.graphics);
            }
        }
    }
    // Reads that fail: in the header, the low records, the index, the blocks.
    for (std::uint64_t fail_at : {std::uint64_t{4}, std::uint64_t{10 + 572 * 120}, std::uint64_t{layout.index + 2},
                                  std::uint64_t{layout.medium[100].start}, std::uint64_t{layout.high[150].start + 7}}) {
        for (const card::Resolution& res : card::resolutions) {
            SCOPED_TRACE(std::string(1, res.letter) + ", reads fail from " + std::to_string(fail_at));
            Walked want = walk_all(in_memory(whole, nullptr), res);
            Bytes buffer(card::min_window_size);
            WindowSource source{&whole, fail_at};
            card::DataWindow window;
            window.bytes = buffer.data();
            window.room = buffer.size();
            window.read = read_window_source;
            window.context = &source;
            card::MemoryLibrary seen;
            seen.data_size = whole.size();
            seen.window = &window;
            Walked got = walk_all(seen, res);
            // The low records lie before the index: a walk at L never
            // needs what follows them, and a read ahead that fails there
            // is no failure of the walk.
            bool needed = res.index_slot >= 0 || fail_at < 10 + 572 * 200;
            EXPECT_EQ(got.unreadable, needed);
            ASSERT_EQ(got.graphics.size() < want.graphics.size(), needed);
            EXPECT_TRUE(std::equal(got.graphics.begin(), got.graphics.end(), want.graphics.begin()))
                << "the graphics before the failure are as held whole";
        }
    }
}

// cardlux's ways: each graphic decoded over the bytes of the one before,
// where its stream stops short, and no graphic given past the first whose
// data the file does not hold.
TEST(MemoryLibrary, CardluxsWaysKeepThePreviousBytes)
{
    std::vector<fixture::Graphic> graphics = {fixture::make_graphic("A", 1), fixture::make_graphic("B", 2)};
    graphics[0].high = fixture::mixed_bitmap(fixture::high_size, 3);
    graphics[0].high.back() = 0xA5;  // its last bytes are not white
    Bytes fewer;  // 100 bytes short of the bitmap, all white
    plain::add_zeros(fewer, fixture::high_size - 100);
    graphics[1].high_stream = fewer;
    fixture::Library lib = fixture::make_library(graphics);
    Bytes data = fixture::data_file(lib);
    const Bytes& first = fixture::bitmap(graphics[0], 'H');
    for (bool keep : {false, true}) {
        card::MemoryLibrary m = in_memory(data, nullptr);
        card::GraphicWalk walk = card::start_graphic_walk(m, card::read_library_facts(m), *card::find_resolution('H'),
                                                          {.keep_previous = keep});
        Bytes image(card::max_bitmap_size, 0x77);
        card::GraphicResult r;
        ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
        ASSERT_TRUE(card::next_graphic(walk, image.data(), r));
        EXPECT_EQ(r.status, card::GraphicStatus::fewer_bytes);
        Bytes want(fixture::high_size, 0);
        if (keep)
            std::copy(first.end() - 100, first.end(), want.end() - 100);
        EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(fixture::high_size)), want)
            << (keep ? "the previous graphic's last 100 bytes stay" : "cleared to white");
    }
}

TEST(MemoryLibrary, CardluxsWaysStopAtTheFirstFault)
{
    std::vector<fixture::Graphic> graphics;
    for (unsigned i = 0; i < 3; ++i)
        graphics.push_back(fixture::make_graphic(std::string("G").append(std::to_string(i)), i + 1));
    fixture::Library lib = fixture::make_library(graphics);
    lib.high_first = false;  // m0 h0 m1 h1 m2 h2
    const Bytes whole = fixture::data_file(lib);
    const fixture::Layout layout = fixture::layout(lib);
    constexpr std::uint64_t never = ~std::uint64_t{0};
    struct Case {
        const char* what;
        std::size_t cut;        // bytes cut from the end of the data file
        std::uint64_t fail_at;  // reads fail from here on
        bool index_outside;     // the high index entry points past the end
        std::size_t stopping;   // graphics given with cardlux's ways ...
        card::WalkStop stop;    // ... and why the walk stopped
        std::size_t given;      // graphics given by default
        bool unreadable;
    } cases[] = {
        {"whole", 0, never, false, 3, card::WalkStop::none, 3, false},
        {"cut inside the last block", 3, never, false, 2, card::WalkStop::data_ended, 3, false},
        {"the index pointing outside", 0, never, true, 0, card::WalkStop::data_ended, 3, false},
        {"a read failing inside graphic 1's block", 0, layout.high[1].start + 5, false, 1,
         card::WalkStop::unreadable, 1, true},
        // The window of graphic 1's block takes 32 bytes past it, for a
        // last run that may reach there; its runs take none of them.
        {"a read failing just past graphic 1's block", 0, layout.high[1].end + 1, false, 2,
         card::WalkStop::unreadable, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = whole;
        data.resize(data.size() - c.cut);
        if (c.index_outside)
            for (std::size_t b = 0; b < 4; ++b)
                data[layout.index + 4 + b] = 0x7F;
        for (bool stop_at_fault : {false, true}) {
            Bytes buffer(card::min_window_size);
            WindowSource source{&data, c.fail_at};
            card::DataWindow window;
            window.bytes = buffer.data();
            window.room = buffer.size();
            window.read = read_window_source;
            window.context = &source;
            card::MemoryLibrary seen;
            seen.data_size = data.size();
            seen.window = &window;
            card::GraphicWalk walk = card::start_graphic_walk(seen, card::read_library_facts(seen),
                                                              *card::find_resolution('H'),
                                                              {.stop_at_fault = stop_at_fault});
            Bytes image(card::max_bitmap_size);
            card::GraphicResult r;
            std::size_t given = 0;
            while (card::next_graphic(walk, image.data(), r)) {
                EXPECT_EQ(r.index, given);
                if (stop_at_fault) {
                    EXPECT_EQ(r.status, card::GraphicStatus::whole) << "graphic " << r.index;
                }
                ++given;
            }
            if (stop_at_fault) {
                EXPECT_EQ(given, c.stopping);
                EXPECT_EQ(walk.stop, c.stop);
            } else {
                EXPECT_EQ(given, c.given);
                EXPECT_EQ(card::data_unreadable(seen), c.unreadable);
            }
        }
    }
}

}  // namespace

// The library reader and the run-length decoder, on files built in code.
#include "decoder.h"
#include "fixture.h"
#include "harness.h"
#include "img_file.h"
#include "library.h"
#include "old_library.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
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

Bytes repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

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
    Bytes file = c.stream;
    file.push_back(0xEE);  // a byte after the block that must stay unread
    DataFile f(file);
    Bytes image(card::max_bitmap_size, 0x33);
    auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(c.stream.size()),
                                         image.data(), card::max_bitmap_size);
    EXPECT_EQ(r.status, card::ReadStatus::complete);
    EXPECT_EQ(r.decoded, c.expected.size());
    EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.expected.size())),
              c.expected);
    EXPECT_EQ(image[c.expected.size()], 0x33) << "the byte after the output is untouched";
    EXPECT_EQ(f.position(), c.stream.size()) << "the file stands at the block's end";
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
        DecodeCase{"longest literal run",
                   concat({{0x66}, repeat(16, 0x01), repeat(16, 0xFE)}),
                   concat({repeat(16, 0x01), repeat(16, 0xFE)})},
        DecodeCase{"literal with all length bits clear", concat({{0x60}, repeat(26, 0x7F)}),
                   repeat(26, 0x7F)},
        DecodeCase{"an empty block", {}, {}}),
    [](const testing::TestParamInfo<DecodeCase>& param_info) {
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Decoder, ALiteralRunPastTheBlockEndIsReadInFull)
{
    // n = 2 covers the control byte and one literal byte, but the run
    // asks for three: all three are read and decoding stops.
    DataFile f({0x7B, 0x0A, 0x0B, 0x0C, 0xEC});
    Bytes image(card::max_bitmap_size, 0);
    auto r = card::decode_graphic_stream(*f.lib, 2, image.data(), card::max_bitmap_size);
    EXPECT_EQ(r.status, card::ReadStatus::complete);
    EXPECT_EQ(r.decoded, 3u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x00}));
    EXPECT_EQ(f.position(), 4u);
}

TEST(Decoder, OutputBeyondTheBitmapIsDroppedButTheStreamIsConsumed)
{
    // A medium bitmap is 2288 bytes: 18 runs of 128 zeros reach 2304,
    // then a literal run of 3 bytes and a fill run lie wholly past the end.
    const std::size_t bitmap = 22 * 104;
    Bytes stream = concat({repeat(17, 0xEC), {0x7B, 1, 2, 3}, {0xEC}, {0x7B, 4, 5, 6}, {0x0A}});
    Bytes file = concat({stream, {0x99}});
    DataFile f(file);
    Bytes image(card::max_bitmap_size + 64, 0x77);
    auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(stream.size()),
                                         image.data(), bitmap);
    EXPECT_EQ(r.status, card::ReadStatus::complete);
    EXPECT_EQ(r.decoded, 17u * 128 + 3 + 128 + 3 + 32);
    EXPECT_EQ(image[17 * 128], 1);
    EXPECT_EQ(image[17 * 128 + 2], 3);
    EXPECT_EQ(image[bitmap - 1], 0x00);
    for (std::size_t i = bitmap; i < image.size(); ++i)
        ASSERT_EQ(image[i], 0x77) << "byte " << i << " lies past the bitmap";
    EXPECT_EQ(f.position(), stream.size());
}

TEST(Decoder, ALiteralRunCutByTheBitmapEndKeepsItsHead)
{
    const std::size_t bitmap = 22 * 104;  // 17 * 128 + 112
    // 17 runs of 128 zeros and one of 96 leave 16 bytes; a literal of 20
    // bytes crosses the end by 4.
    Bytes stream = concat({repeat(17, 0xEC), {static_cast<std::uint8_t>(0x80 | (95 ^ 0x13))},
                     {static_cast<std::uint8_t>(0x60 | (19 ^ 0x19))}});
    for (std::uint8_t b = 1; b <= 20; ++b)
        stream.push_back(b);
    DataFile f(stream);
    Bytes image(card::max_bitmap_size, 0x77);
    auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(stream.size()),
                                         image.data(), bitmap);
    EXPECT_EQ(r.status, card::ReadStatus::complete);
    EXPECT_EQ(image[bitmap - 16], 1);
    EXPECT_EQ(image[bitmap - 1], 16);
    EXPECT_EQ(image[bitmap], 0x77);
    EXPECT_EQ(f.position(), stream.size());
}

TEST(Decoder, AStreamCutShortReportsTheEndOfTheFile)
{
    struct Case {
        Bytes file;
        std::uint16_t length;
    } cases[] = {
        {{0x80}, 2},              // the second control byte is missing
        {{0x66, 1, 2, 3}, 33},    // the literal run lacks 29 bytes
        {{}, 1},                  // nothing at all
    };
    for (const Case& c : cases) {
        DataFile f(c.file);
        Bytes image(card::max_bitmap_size, 0);
        auto r = card::decode_graphic_stream(*f.lib, c.length, image.data(), card::max_bitmap_size);
        EXPECT_EQ(r.status, card::ReadStatus::ended_early) << "file of " << c.file.size();
    }
}

TEST(Decoder, RoundTripsTheFixtureEncoderAtBothResolutions)
{
    for (std::size_t size : {fixture::medium_size, fixture::high_size}) {
        for (unsigned seed = 0; seed < 20; ++seed) {
            Bytes bitmap = fixture::mixed_bitmap(size, seed);
            Bytes stream = fixture::encode_stream(bitmap);
            DataFile f(stream);
            Bytes image(card::max_bitmap_size, 0);
            auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(stream.size()),
                                                 image.data(), size);
            ASSERT_EQ(r.status, card::ReadStatus::complete);
            ASSERT_EQ(r.decoded, size);
            ASSERT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)), bitmap)
                << "seed " << seed;
        }
    }
}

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
        EXPECT_EQ(card::library_header_valid(h), c.valid)
            << "byte " << c.byte << " = " << int{c.value};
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
            ASSERT_EQ(card::seek_first_block(*f.lib, 200, *res), card::ReadStatus::complete);
            // Walk every block of the resolution, skipping the other one.
            for (unsigned i = 0; i < 200; ++i) {
                std::uint16_t n = 0;
                ASSERT_EQ(card::read_block_length(*f.lib, n), card::ReadStatus::complete);
                std::uint8_t b[1] = {};
                ASSERT_EQ(card::decode_graphic_stream(*f.lib, n, b, 1).status,
                          card::ReadStatus::complete);
                EXPECT_EQ(b[0], res->letter == 'M' ? i : 0xFF - i) << "graphic " << i;
                card::ReadStatus skipped = card::skip_block(*f.lib);
                // Only where the block of the other resolution comes
                // first is there none after the last graphic.
                bool other_follows = i + 1 < 200 || (res->letter == 'M') != high_first;
                EXPECT_EQ(skipped, other_follows ? card::ReadStatus::complete
                                                 : card::ReadStatus::ended_early);
            }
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
        {"the resolution index", false,
         [](card::GraphicsLibrary& lib) { return card::seek_first_block(lib, 3, *card::find_resolution('H')); }},
        {"a block length", false,
         [](card::GraphicsLibrary& lib) {
             std::uint16_t n = 0;
             return card::read_block_length(lib, n);
         }},
        {"a skipped block", false, [](card::GraphicsLibrary& lib) { return card::skip_block(lib); }},
        {"a graphic stream", false,
         [](card::GraphicsLibrary& lib) {
             static std::uint8_t image[card::max_bitmap_size];
             return card::decode_graphic_stream(lib, 100, image, card::max_bitmap_size).status;
         }},
        {"a name record", true,
         [](card::GraphicsLibrary& lib) {
             std::uint8_t record[card::name_record_size] = {};
             return card::read_name_record(lib, record);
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
            EXPECT_EQ(card::seek_first_block(*lib, 200, *card::find_resolution('M')), card::ReadStatus::failed);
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
        card::ReadStatus status;    // of the block length read
    } cases[] = {
        {"into the low-resolution record", 10 + 100, true, card::ReadStatus::complete},
        {"at the header", 2, true, card::ReadStatus::complete},
        {"at the index itself", 10 + 572, false, card::ReadStatus::complete},
        {"at the end of the file", 0, false, card::ReadStatus::ended_early},
        {"one byte before the end", 1, false, card::ReadStatus::ended_early},
        {"past the end", 0x00FFFFFF, false, card::ReadStatus::ended_early},
        {"above 16 MiB", 0x01020304, true, card::ReadStatus::complete},
        {"above 2 GiB, past the end", 0x80000000, false, card::ReadStatus::ended_early},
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
        card::LibraryHeader h;
        ASSERT_EQ(card::read_library_header(*lib, h), card::ReadStatus::complete);
        std::uint8_t record[card::low_record_size];
        ASSERT_EQ(card::read_low_resolution_record(*lib, record), card::ReadStatus::complete);
        ASSERT_EQ(card::seek_first_block(*lib, 1, *card::find_resolution('M')), card::ReadStatus::complete) << c.what;
        std::uint16_t n = 0;
        EXPECT_EQ(card::read_block_length(*lib, n), c.status) << c.what;
        if (c.block) {
            ASSERT_EQ(n, 2) << c.what;
            std::uint8_t image[4] = {};
            EXPECT_EQ(card::decode_graphic_stream(*lib, n, image, 4).status, card::ReadStatus::complete);
            EXPECT_EQ(image[0], value) << c.what;
        } else if (c.status == card::ReadStatus::complete) {
            EXPECT_EQ(n, offset & 0xFFFF) << c.what << ": the index's own first bytes";
        }
        card::input_close(lib->data);
    }
}

}  // namespace

namespace {

// A zero run of 128 bytes that starts 1 to 128 bytes before the bitmap's
// end, with stream bytes after it in the buffer: the bytes up to the end
// are zero and nothing past it is written.
TEST(DecoderEdges, ARunAcrossTheBitmapEndAtEveryDistance)
{
    const std::size_t bitmap = 22 * 104;
    for (std::size_t distance = 1; distance <= 128; ++distance) {
        std::size_t lead = bitmap - distance;
        Bytes stream;
        std::size_t filled = 0;
        while (lead - filled >= 128) {
            stream.push_back(0x7B);  // a literal of 3 bytes, then a fill of 125 bytes of 0x55
            stream.insert(stream.end(), {0x11, 0x22, 0x33});
            filled += 3;
            std::size_t k = lead - filled < 32 ? lead - filled : 32;
            stream.push_back(static_cast<std::uint8_t>(0x20 | ((k - 1) ^ 0x15)));
            filled += k;
        }
        while (filled < lead) {
            std::size_t k = lead - filled < 32 ? lead - filled : 32;
            stream.push_back(static_cast<std::uint8_t>(0x20 | ((k - 1) ^ 0x15)));
            filled += k;
        }
        stream.push_back(0xEC);
        stream.push_back(0x79);  // a literal byte wholly past the end
        stream.push_back(0x99);
        Bytes file = stream;
        file.insert(file.end(), 64, 0xEE);  // bytes after the block keep the fast loop going
        DataFile f(file);
        Bytes image(card::max_bitmap_size, 0x77);
        auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(stream.size()), image.data(), bitmap);
        ASSERT_EQ(r.status, card::ReadStatus::complete) << distance;
        EXPECT_EQ(r.decoded, lead + 128 + 1) << distance;
        for (std::size_t i = lead; i < bitmap; ++i)
            ASSERT_EQ(image[i], 0x00) << "distance " << distance << ", byte " << i;
        for (std::size_t i = bitmap; i < image.size(); ++i)
            ASSERT_EQ(image[i], 0x77) << "distance " << distance << ": byte " << i << " lies past the bitmap";
        EXPECT_EQ(f.position(), stream.size()) << distance;
    }
}

// A literal run that crosses the bitmap's end by 1 to 31 bytes: its head
// is kept, its tail is read and dropped, and the next run is read from the
// right place.
TEST(DecoderEdges, ALiteralAcrossTheBitmapEndByEveryOverlap)
{
    const std::size_t bitmap = 11 * 52;  // any size: the low resolution's
    for (std::size_t over = 1; over <= 31; ++over) {
        std::size_t lead = bitmap - (32 - over);
        Bytes stream;
        for (std::size_t filled = 0; filled < lead;) {
            std::size_t k = lead - filled < 128 ? lead - filled : 128;
            stream.push_back(static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)));
            filled += k;
        }
        stream.push_back(0x66);  // 32 literal bytes
        for (std::uint8_t b = 1; b <= 32; ++b)
            stream.push_back(b);
        stream.push_back(0x0A);  // then 32 bytes of 0xFF, past the end too
        DataFile f(stream);
        Bytes image(card::max_bitmap_size, 0x77);
        auto r = card::decode_graphic_stream(*f.lib, static_cast<std::uint16_t>(stream.size()), image.data(), bitmap);
        ASSERT_EQ(r.status, card::ReadStatus::complete) << over;
        EXPECT_EQ(r.decoded, lead + 32 + 32) << over;
        for (std::size_t i = lead; i < bitmap; ++i)
            ASSERT_EQ(image[i], i - lead + 1) << "overlap " << over << ", byte " << i;
        EXPECT_EQ(image[bitmap], 0x77) << over;
        EXPECT_EQ(f.position(), stream.size()) << over;
    }
}

}  // namespace

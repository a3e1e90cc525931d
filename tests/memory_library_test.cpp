// The one walk over a library's graphics, on a library held in memory or
// seen through a window of its data file: the facts of its header, the
// graphics it gives, and cardlux's ways.
#include "data_file.h"
#include "decoder.h"
#include "fixture.h"
#include "library.h"
#include "memory_library.h"
#include "plain_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using fixture::Bytes;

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

// A library seen through a window of `room` bytes over `data`, whose
// reads fail from `fail_at` on. It points into itself, so it stays put.
struct Windowed {
    Bytes buffer;
    WindowSource source;
    card::DataWindow window;
    card::MemoryLibrary lib;
    Windowed(const Bytes& data, std::size_t room, std::uint64_t fail_at = ~std::uint64_t{0})
        : buffer(room), source{&data, fail_at}
    {
        window.bytes = buffer.data();
        window.room = buffer.size();
        window.read = read_window_source;
        window.context = &source;
        lib.data_size = data.size();
        lib.window = &window;
    }
    Windowed(const Windowed&) = delete;
    Windowed& operator=(const Windowed&) = delete;
};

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
                Windowed seen(data, room);
                Walked got = walk_all(seen.lib, res);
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
            Windowed seen(whole, card::min_window_size, fail_at);
            Walked got = walk_all(seen.lib, res);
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
            Windowed seen(data, card::min_window_size, c.fail_at);
            card::GraphicWalk walk =
                card::start_graphic_walk(seen.lib, card::read_library_facts(seen.lib), *card::find_resolution('H'),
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
                EXPECT_EQ(card::data_unreadable(seen.lib), c.unreadable);
            }
        }
    }
}

}  // namespace

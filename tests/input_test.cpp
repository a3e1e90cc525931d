// The input layer: seeks, windows and a seek that fails.
#include "data_file.h"
#include "fixture.h"
#include "library.h"
#include "memory_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>

using fixture::Bytes;

namespace {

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

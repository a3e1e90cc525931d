// The one walk over a library's graphics, and the library it walks: the
// data file's and the names file's bytes as the caller has them (read
// whole, unpacked from an archive, given to a page), or the data file seen
// through a window of it, so that a file of any size costs no more than
// the window: one that the walk refills through the caller's read function
// (DataWindow), or one that the file's own reader keeps (FileReader, as
// cardlux's input file does). The layout is the one library.h describes;
// these operations make no platform call of their own.
//
// Every front end reads the graphics through this walk, so that a graphic
// decodes to the same bitmap and its blocks are found in the same places:
// the blocks of the chosen resolution from the index on, each followed by
// one block of the other resolution, and a last literal run that reaches
// past its block moves the next block on by as much. By default it says
// of every graphic what it found instead of stopping at the first fault;
// cardlux's ways are options of it (WalkOptions).
#pragma once

#include "decoder.h"
#include "library.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The most bytes one step of a walk looks at together: a block's longest
// stream and what its last run may take past it. A window holds at least
// this many, or the whole file.
constexpr std::size_t min_window_size = 0xFFFF + max_stream_overrun;

// Part of a data file in memory: bytes [at, at + held) of the file in
// `bytes`, which has room for `room`. When a walk needs bytes it does not
// hold, it keeps those of them it has, moves them to the front and reads
// on from there, as many as fit (or as the file holds).
struct DataWindow {
    std::uint8_t* bytes = nullptr;
    std::size_t room = 0;      // at least min_window_size, or the file's size
    std::uint64_t at = 0;      // the file offset of bytes[0]
    std::size_t held = 0;
    // Reads up to `count` bytes of the data file at `offset` into `into`:
    // the number read, 0 at the file's end, -1 when the read fails.
    long (*read)(void* context, std::uint64_t offset, std::uint8_t* into, std::size_t count) = nullptr;
    void* context = nullptr;
    bool failed = false;       // a read failed: nothing more is read
};

// A window of the data file that the file's reader keeps itself. `fetch`
// makes the file's bytes [at, at + count) readable (count at most
// min_window_size) and returns where they are, with their number in `got`:
// fewer only where the file ends or a read fails. `failed` is the
// reader's own record that a read failed; once it is set, the walk asks
// for nothing more, as the reader gives nothing more.
struct FileReader {
    const std::uint8_t* (*fetch)(void* context, std::uint64_t at, std::size_t count, std::size_t& got) = nullptr;
    void* context = nullptr;
    const bool* failed = nullptr;
};

// The size of a data file that is read through a FileReader and not
// known before: its end is where the reads find it.
constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

struct MemoryLibrary {
    const std::uint8_t* data = nullptr;  // the data file whole (no window)
    std::uint64_t data_size = 0;         // the data file's size
    const std::uint8_t* names = nullptr;  // the names file, or as much of it
                                          // as its 200 records take
    std::size_t names_size = 0;
    bool has_names = false;  // whether there is a names file at all
    DataWindow* window = nullptr;  // set: the data file is read through it,
                                   // and `data` is not used
    const FileReader* reader = nullptr;  // set (and no window): the data file
                                         // is read through it; data_size may
                                         // be unknown_size
};

// Whether a read of the data file through the library's window or reader
// failed: what the walk said after that is not what the file holds.
inline bool data_unreadable(const MemoryLibrary& lib)
{
    return (lib.window != nullptr && lib.window->failed) || (lib.reader != nullptr && *lib.reader->failed);
}

struct LibraryFacts {
    LibraryHeader header;         // the bytes there were; the rest zero
    ReadStatus header_read = ReadStatus::ended_early;  // how the read of the header went
    bool header_whole = false;    // the data file holds all 10 header bytes
    bool valid = false;           // header_verdict on the header alone: usable
    std::uint8_t flags = 0;       // resolution flags, header byte 3
    unsigned count = 0;           // graphic count, header byte 8
    bool holds[3] = {};           // by row of `resolutions` (L, M, H): its flag is set
};

// Reads the header (the first 10 bytes of the data file).
LibraryFacts read_library_facts(const MemoryLibrary& lib);

// What the walk found of one graphic, the first that applies.
enum class GraphicStatus {
    whole,                // the whole bitmap, from a record or a block used exactly
    data_ended,           // the data file ends inside the graphic's record or
                          // block, or before it; the bytes there are decoded
    index_outside,        // the resolution index points at or past the file's end
    fewer_bytes,          // the stream decodes to fewer bytes than the bitmap;
                          // the rest stays white
    more_bytes,           // the stream describes more than the bitmap; the
                          // bytes past it are dropped
    past_block_end,       // the last literal run reaches past the block's end
                          // (the stream is longer than its block); the next
                          // block is looked for where the run ends
};

// The texts of a status: the clause that cardtools' reports end with
// ("graphic 3 (HEART), high resolution: <clause>"), and the sentence the
// page shows beside a damaged graphic ("" beside a whole one).
struct GraphicStatusTexts {
    const char* clause;
    const char* note;
};

constexpr GraphicStatusTexts graphic_status_texts(GraphicStatus s)
{
    switch (s) {
    case GraphicStatus::whole:
        return {"whole", ""};
    case GraphicStatus::data_ended:
        return {"the data file ends inside it",
                "The data file ends inside this graphic: what is there is shown, the rest is white."};
    case GraphicStatus::index_outside:
        return {"it lies past the end of the data file",
                "The library\u2019s index points past the end of the data file: this graphic is blank."};
    case GraphicStatus::fewer_bytes:
        return {"its stream gives fewer bytes than its bitmap", "Its picture data ends early: the rest is white."};
    case GraphicStatus::more_bytes:
        return {"its stream gives more bytes than its bitmap",
                "Its picture data goes on past the picture: the rest was left out."};
    case GraphicStatus::past_block_end:
        return {"its stream runs past the end of its block",
                "Its picture data runs past its block, and is read on as cardlux reads it."};
    }
    return {"", ""};
}

struct GraphicResult {
    unsigned index = 0;         // the graphic, counted from 0
    GraphicStatus status = GraphicStatus::whole;
    std::uint16_t block_length = 0;  // medium and high: the block's length
    std::size_t used = 0;       // stream bytes the runs took (record bytes at low)
    std::size_t decoded = 0;    // bitmap bytes the stream describes
};

// How a walk treats its image buffer and the faults it meets.
struct WalkOptions {
    // Each graphic is decoded over the bytes of the one before, which
    // stay where its stream or record stops short (as cardlux's buffer,
    // never cleared between graphics); else the buffer is cleared to
    // white (zero) first.
    bool keep_previous = false;
    // The walk stops at the first graphic whose data the file does not
    // hold (data_ended, index_outside) and does not give it; a read that
    // fails stops it too, but a graphic whose runs found every byte they
    // took is still given first, as cardlux writes it. Else every graphic
    // is given with what was found, and a read that fails ends the walk
    // without the graphic it was reading.
    bool stop_at_fault = false;
};

// Why a walk gave no more graphics.
enum class WalkStop {
    none,        // not stopped, or every graphic given
    data_ended,  // stop_at_fault: the data file ends before the graphic
    unreadable,  // a read of the data file failed (data_unreadable)
};

// A walk over the graphics of one resolution, graphic 0 first.
struct GraphicWalk {
    const MemoryLibrary* lib = nullptr;
    const Resolution* res = nullptr;
    WalkOptions options;
    unsigned count = 0;       // graphics to walk
    unsigned next = 0;        // the graphic next_graphic gives next
    std::uint64_t at = 0;     // where its record or block begins
    bool ended = false;       // the data file ends before `at`
    bool index_missing = false;  // the data file ends inside the index entry
    bool index_outside = false;  // the index entry points at or past the end
    WalkStop stop = WalkStop::none;
};

// Starts a walk over the `facts.count` graphics at `res` (any letter; the
// caller decides whether the header allows it). At medium and high
// resolution the index entry is read here, and where the file's size is
// unknown, the byte it points at.
GraphicWalk start_graphic_walk(const MemoryLibrary& lib, const LibraryFacts& facts, const Resolution& res,
                               WalkOptions options = {});

// Decodes the next graphic into `image` (bitmap_size of the walk's
// resolution) and says what was found in `result`. False when the walk
// is over, and when it stops (walk.stop says why).
bool next_graphic(GraphicWalk& walk, std::uint8_t* image, GraphicResult& result);

// Copies graphic i's 16-byte name record into `record` and returns the
// number of its bytes the names file holds: 16, fewer for a last record
// cut short (the rest of `record` is left as it was), 0 when it holds no
// record i or there is no names file.
std::size_t read_graphic_name(const MemoryLibrary& lib, unsigned i, std::uint8_t* record);

}  // namespace card

#include "memory_library.h"

#include "decoder.h"

#include <cstring>

namespace card {

// The bytes of the data file from `at` on; 0 where `at` is at or past its end.
static std::uint64_t left_from(const MemoryLibrary& lib, std::uint64_t at)
{
    return at < lib.data_size ? lib.data_size - at : 0;
}

// Makes the window hold bytes [at, at + count) of the data file, as many
// of them as the file has, and returns how many it holds from `at` on.
static std::size_t fill_window(DataWindow& w, std::uint64_t at, std::size_t count, std::uint64_t left)
{
    if (at >= w.at && at - w.at < w.held) {
        std::size_t from = static_cast<std::size_t>(at - w.at);
        if (w.held - from >= count)
            return w.held - from;
        std::memmove(w.bytes, w.bytes + from, w.held - from);
        w.held -= from;
    } else {
        w.held = 0;
    }
    w.at = at;
    // As much as fits, so that the steps that follow need no read; only
    // a read of the bytes asked for that fails is a failure.
    std::size_t want = left < w.room ? static_cast<std::size_t>(left) : w.room;
    while (w.held < want) {
        long got = w.read(w.context, at + w.held, w.bytes + w.held, want - w.held);
        if (got < 0)
            w.failed = w.held < count;
        if (got <= 0)
            break;  // at 0, the file has become shorter: it ends here
        w.held += static_cast<std::size_t>(got);
    }
    return w.held;
}

// The data file's bytes [at, at + count), or as many of them as it holds:
// sets `got` to their number and returns where they are.
static const std::uint8_t* bytes_at(const MemoryLibrary& lib, std::uint64_t at, std::size_t count, std::size_t& got)
{
    std::uint64_t left = left_from(lib, at);
    got = left < count ? static_cast<std::size_t>(left) : count;
    if (lib.reader != nullptr && lib.window == nullptr) {
        static const std::uint8_t none = 0;
        const FileReader& r = *lib.reader;
        std::size_t wanted = got;
        got = 0;
        return wanted == 0 ? &none : r.fetch(r.context, at, wanted, got);
    }
    if (lib.window == nullptr)
        return got > 0 ? lib.data + at : lib.data;
    DataWindow& w = *lib.window;
    if (got == 0 || w.failed) {
        got = 0;
        return w.bytes;
    }
    std::size_t held = fill_window(w, at, got, left);
    if (held < got)
        got = held;
    return w.bytes + (at - w.at);
}

LibraryFacts read_library_facts(const MemoryLibrary& lib)
{
    LibraryFacts facts;
    std::size_t got;
    const std::uint8_t* header = bytes_at(lib, 0, header_size, got);
    if (got > 0)
        std::memcpy(facts.header.bytes, header, got);
    facts.header_whole = got == header_size;
    facts.header_read = data_unreadable(lib) ? ReadStatus::failed
                        : facts.header_whole ? ReadStatus::complete
                                             : ReadStatus::ended_early;
    facts.valid = header_verdict(facts.header, facts.header_read, nullptr) == HeaderVerdict::usable;
    facts.flags = resolution_flags(facts.header);
    facts.count = graphic_count(facts.header);
    for (std::size_t r = 0; r < 3; ++r)
        facts.holds[r] = (facts.flags & resolutions[r].flag) != 0;
    return facts;
}

// Whether the data file holds no byte at `at`: from its size where that
// is known, else by asking for the byte.
static bool at_or_past_end(const MemoryLibrary& lib, std::uint64_t at)
{
    if (lib.data_size != unknown_size)
        return at >= lib.data_size;
    std::size_t got;
    bytes_at(lib, at, 1, got);
    return got == 0 && !data_unreadable(lib);
}

GraphicWalk start_graphic_walk(const MemoryLibrary& lib, const LibraryFacts& facts, const Resolution& res,
                               WalkOptions options)
{
    GraphicWalk walk;
    walk.lib = &lib;
    walk.res = &res;
    walk.options = options;
    walk.count = facts.count;
    walk.at = header_size;
    if (res.index_slot < 0)
        return walk;
    std::uint64_t entry = index_entry_offset(facts.count, res);
    std::size_t got;
    const std::uint8_t* bytes = bytes_at(lib, entry, 4, got);
    if (got < 4) {
        walk.index_missing = true;
        return walk;
    }
    walk.at = little_endian_32(bytes);
    walk.index_outside = at_or_past_end(lib, walk.at);
    return walk;
}

// The 16-bit length of the block at `at`; false where the file ends first.
static bool block_length_at(const MemoryLibrary& lib, std::uint64_t at, std::uint16_t& length)
{
    std::size_t got;
    const std::uint8_t* bytes = bytes_at(lib, at, 2, got);
    if (got < 2)
        return false;
    length = little_endian_16(bytes);
    return true;
}

// One step of next_graphic, whatever the reads found.
static void step_graphic(GraphicWalk& walk, std::uint8_t* image, GraphicResult& result)
{
    const MemoryLibrary& lib = *walk.lib;
    const Resolution& res = *walk.res;
    const std::size_t bitmap = bitmap_size(res);
    if (!walk.options.keep_previous)
        std::memset(image, 0, bitmap);
    result = GraphicResult{};
    result.index = walk.next;

    if (res.index_slot < 0) {
        // Record i stands at 10 + 572 * i, straight after the one before.
        std::uint64_t at = header_size + std::uint64_t{low_record_size} * walk.next;
        std::size_t got;
        const std::uint8_t* record = bytes_at(lib, at, low_record_size, got);
        if (got > 0)
            std::memcpy(image, record, got);
        result.used = result.decoded = got;
        result.status = got == low_record_size ? GraphicStatus::whole : GraphicStatus::data_ended;
        ++walk.next;
        return;
    }

    if (walk.index_missing || walk.index_outside) {
        result.status = walk.index_missing ? GraphicStatus::data_ended : GraphicStatus::index_outside;
        ++walk.next;
        return;
    }
    // Past the block of the other resolution that follows each graphic's.
    std::uint16_t length = 0;
    if (walk.next > 0 && !walk.ended) {
        if (block_length_at(lib, walk.at, length))
            walk.at += 2u + length;
        else
            walk.ended = true;
    }
    ++walk.next;
    if (walk.ended || !block_length_at(lib, walk.at, length)) {
        result.status = GraphicStatus::data_ended;
        walk.ended = true;
        return;
    }
    std::uint64_t stream = walk.at + 2;
    // The decoder reads no further than the block and the overrun of its
    // last run.
    std::size_t got;
    const std::uint8_t* bytes = bytes_at(lib, stream, std::size_t{length} + max_stream_overrun, got);
    StreamDecode d = decode_stream(bytes, got, length, image, bitmap);
    walk.at = stream + d.used;
    result.block_length = length;
    result.used = d.used;
    result.decoded = d.decoded;
    if (d.ran_out)
        result.status = GraphicStatus::data_ended;
    else if (d.decoded < bitmap)
        result.status = GraphicStatus::fewer_bytes;
    else if (d.decoded > bitmap)
        result.status = GraphicStatus::more_bytes;
    else if (d.used > length)
        result.status = GraphicStatus::past_block_end;
    else
        result.status = GraphicStatus::whole;
}

bool next_graphic(GraphicWalk& walk, std::uint8_t* image, GraphicResult& result)
{
    if (walk.stop != WalkStop::none || walk.next >= walk.count)
        return false;
    if (data_unreadable(*walk.lib)) {
        walk.stop = WalkStop::unreadable;
        return false;
    }
    step_graphic(walk, image, result);
    const bool failed = data_unreadable(*walk.lib);
    if (!walk.options.stop_at_fault) {
        if (failed)
            walk.stop = WalkStop::unreadable;
        return !failed;
    }
    // The graphic's data is not all there: the walk stops before it. A
    // failed read that took nothing the runs needed stops it at the next
    // step instead, when there is one.
    if (result.status == GraphicStatus::data_ended || result.status == GraphicStatus::index_outside) {
        walk.stop = failed ? WalkStop::unreadable : WalkStop::data_ended;
        return false;
    }
    return true;
}

std::size_t read_graphic_name(const MemoryLibrary& lib, unsigned i, std::uint8_t* record)
{
    if (!lib.has_names || lib.names == nullptr)
        return 0;
    std::uint64_t at = std::uint64_t{name_record_size} * i;
    if (at >= lib.names_size)
        return 0;
    std::size_t got = lib.names_size - static_cast<std::size_t>(at);
    if (got > name_record_size)
        got = name_record_size;
    std::memcpy(record, lib.names + at, got);
    return got;
}

}  // namespace card

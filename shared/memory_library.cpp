#include "memory_library.h"

#include "decoder.h"

#include <cstring>

namespace card {

// The bytes of the data file from `at` on; 0 where `at` is at or past its end.
static std::size_t left_from(const MemoryLibrary& lib, std::uint64_t at)
{
    return at < lib.data_size ? static_cast<std::size_t>(lib.data_size - at) : 0;
}

LibraryFacts read_library_facts(const MemoryLibrary& lib)
{
    LibraryFacts facts;
    std::size_t got = lib.data_size < header_size ? lib.data_size : header_size;
    if (got > 0)
        std::memcpy(facts.header.bytes, lib.data, got);
    facts.header_whole = got == header_size;
    facts.valid = facts.header_whole && library_header_valid(facts.header);
    facts.flags = resolution_flags(facts.header);
    facts.count = graphic_count(facts.header);
    for (std::size_t r = 0; r < 3; ++r)
        facts.holds[r] = (facts.flags & resolutions[r].flag) != 0;
    return facts;
}

GraphicWalk start_graphic_walk(const MemoryLibrary& lib, const LibraryFacts& facts, const Resolution& res)
{
    GraphicWalk walk;
    walk.lib = &lib;
    walk.res = &res;
    walk.count = facts.count;
    walk.at = header_size;
    if (res.index_slot < 0)
        return walk;
    std::uint64_t entry = index_entry_offset(facts.count, res);
    if (left_from(lib, entry) < 4) {
        walk.index_missing = true;
        return walk;
    }
    walk.at = little_endian_32(lib.data + entry);
    walk.index_outside = left_from(lib, walk.at) == 0;
    return walk;
}

// The 16-bit length of the block at `at`; false where the file ends first.
static bool block_length_at(const MemoryLibrary& lib, std::uint64_t at, std::uint16_t& length)
{
    if (left_from(lib, at) < 2)
        return false;
    length = little_endian_16(lib.data + at);
    return true;
}

bool next_graphic(GraphicWalk& walk, std::uint8_t* image, GraphicResult& result)
{
    if (walk.next >= walk.count)
        return false;
    const MemoryLibrary& lib = *walk.lib;
    const Resolution& res = *walk.res;
    const std::size_t bitmap = bitmap_size(res);
    std::memset(image, 0, bitmap);
    result = GraphicResult{};
    result.index = walk.next;

    if (res.index_slot < 0) {
        // Record i stands at 10 + 572 * i, straight after the one before.
        std::uint64_t at = header_size + std::uint64_t{low_record_size} * walk.next;
        std::size_t got = left_from(lib, at);
        if (got > low_record_size)
            got = low_record_size;
        if (got > 0)
            std::memcpy(image, lib.data + at, got);
        result.used = result.decoded = got;
        result.status = got == low_record_size ? GraphicStatus::whole : GraphicStatus::data_ended;
        ++walk.next;
        return true;
    }

    if (walk.index_missing || walk.index_outside) {
        result.status = walk.index_missing ? GraphicStatus::data_ended : GraphicStatus::index_outside;
        ++walk.next;
        return true;
    }
    // Past the block of the other resolution that follows each graphic's.
    std::uint16_t length = 0;
    if (walk.next > 0) {
        if (block_length_at(lib, walk.at, length))
            walk.at += 2u + length;
        else
            walk.at = lib.data_size;
    }
    ++walk.next;
    if (!block_length_at(lib, walk.at, length)) {
        result.status = GraphicStatus::data_ended;
        walk.at = lib.data_size;
        return true;
    }
    std::uint64_t stream = walk.at + 2;
    StreamDecode d = decode_stream(lib.data + stream, left_from(lib, stream), length, image, bitmap);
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

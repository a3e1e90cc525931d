/*
 * Carries each name record through a shared buffer to a free output name. name_next sanitises
 * first and then lets the namer's judge choose; graphic_name builds on it with a NameSet as judge
 * and falls back to numbered names. Buffer and set both change from call to call, so the order of
 * the graphics decides the names.
 */
#include "namer.h"

#include <cstdio>
#include <cstring>

namespace card {

NameChoice name_next(Namer& namer, const std::uint8_t* record, std::size_t got, char* out)
{
    NameChoice c;
    c.came_out_empty = take_name_record(namer.buffer, record, got);
    // When an empty name is not to be chosen, the judge is not asked: out stays unwritten and a
    // set gains no entry.
    c.search = c.came_out_empty && !namer.choose_empty
                   ? NameSearch::failed
                   : namer.choose(reinterpret_cast<const char*>(namer.buffer), out, namer.context);
    return c;
}

static NameSearch choose_in_set(const char* sanitised, char* out, void* context)
{
    return choose_free_name(*static_cast<NameSet*>(context), sanitised, out);
}

Namer set_namer(NameSet& set)
{
    Namer n;
    n.choose = choose_in_set;
    // Only the address is kept, so the set must outlive the namer.
    n.context = &set;
    return n;
}

void record_name(const std::uint8_t* record, std::size_t got, char* out)
{
    std::size_t end = 0;
    while (end < 8 && end < got && record[end] != 0)
        ++end;
    // "AB CD" padded with three spaces ends at 5: the inner space stays.
    while (end > 0 && record[end - 1] == ' ')
        --end;
    std::memcpy(out, record, end);
    out[end] = 0;
}

// namer.context points at this object's own set, and set at its own given, so a copy would still
// use the first object's storage.
GraphicNamer::GraphicNamer(const MemoryLibrary& library, NameRule rule)
    : lib(&library), set{given, max_graphic_count + 1, 0, rule}, namer(set_namer(set))
{
    namer.choose_empty = false;
}

static void numbered(const char* name, unsigned index, char* out)
{
    std::snprintf(out, graphic_name_size, "%.8s-%03u", name, index + 1);
}

GraphicName graphic_name(GraphicNamer& namer, unsigned index)
{
    GraphicName n;
    if (!namer.lib->has_names) {
        numbered(fallback_name, index, n.file);
        n.own_name = true;
        return n;
    }
    std::uint8_t record[name_record_size] = {};
    std::size_t got = read_graphic_name(*namer.lib, index, record);
    n.has_record = got > 0;
    record_name(record, got, n.record_name);
    char out[output_name_size];
    NameChoice c = name_next(namer.namer, record, got, out);
    const char* sanitised = reinterpret_cast<const char*>(namer.namer.buffer);
    if (c.came_out_empty) {
        numbered(fallback_name, index, n.file);
        n.own_name = true;
        return n;
    }
    if (c.search != NameSearch::found) {
        numbered(sanitised, index, n.file);
        n.own_name = true;
        return n;
    }
    // "HEART01.img" is 11 long, so 7 characters are kept.
    std::size_t length = std::strlen(out) - 4;  // ".img"
    std::memcpy(n.file, out, length);
    n.file[length] = 0;
    return n;
}

}  // namespace card

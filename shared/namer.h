// The namer every front end calls: from each graphic's name record, in
// the graphics' order, to a free output name, as cardlux gives them. The
// record's bytes go into the name buffer a run carries from graphic to
// graphic (take_name_record), and the first free name of what it holds is
// chosen by a judge of free names: the file system for cardlux, a set of
// the names given so far for cardtools and the page (names.h).
//
// On top of it, the file names of cardtools (and of the page's exports),
// which are cardlux's where cardlux has one to give and cardtools' own
// where it has none:
//   - a graphic whose name comes out empty (cardlux would call it
//     "UNNAMED"), and every graphic of a library without its names file:
//     "UNNAMED-nnn";
//   - a graphic whose name and its numbered names 01 to 99 are all taken:
//     "NAME-nnn", its sanitised name;
// where nnn is the graphic's number, from 001. No name cardlux gives holds
// a "-", and the number is the graphic's own, so these names are unique
// in their library under either rule, and safe on every file system.
#pragma once

#include "memory_library.h"
#include "names.h"

#include <cstddef>
#include <cstdint>

namespace card {

struct Namer {
    std::uint8_t buffer[name_record_size] = {};  // the carried name buffer; after
                                                 // name_next, the sanitised name
    // Finds the first free output name of `sanitised` into `out` (as
    // find_free_name does with a judge).
    NameSearch (*choose)(const char* sanitised, char* out, void* context) = nullptr;
    void* context = nullptr;
    // Whether a name that comes out empty is chosen as fallback_name, as
    // cardlux does; else it is not chosen (cardtools gives its own).
    bool choose_empty = true;
};

struct NameChoice {
    NameSearch search;    // what the choice found; `out` holds the name on
                          // `found`; `failed` where none was chosen
    bool came_out_empty;  // the name came out empty: the buffer holds fallback_name
};

// Names the next graphic from the `got` bytes of its name record (16 for
// a whole one, fewer where the names file ends, 0 where it holds none):
// takes them into the carried buffer, then chooses the first free name
// of the sanitised name into `out` (output_name_size bytes).
NameChoice name_next(Namer& namer, const std::uint8_t* record, std::size_t got, char* out);

// A namer whose judge is `set` (choose_free_name).
Namer set_namer(NameSet& set);

// The name bytes of a name record of which `got` bytes were read, into
// `out` (9 bytes): cut at its first NUL, its trailing spaces dropped.
void record_name(const std::uint8_t* record, std::size_t got, char* out);

// Room for a file name of cardtools' own ("UNNAMED-200") and its
// terminator.
constexpr std::size_t graphic_name_size = 20;

// The graphics of one library named in order, as cardtools does.
struct GraphicNamer {
    const MemoryLibrary* lib;
    char given[max_graphic_count + 1][output_name_size] = {};
    NameSet set;
    Namer namer;
    GraphicNamer(const MemoryLibrary& library, NameRule rule);
    GraphicNamer(const GraphicNamer&) = delete;
    GraphicNamer& operator=(const GraphicNamer&) = delete;
};

struct GraphicName {
    char file[graphic_name_size] = {};   // the output name without extension
    char record_name[9] = {};            // the record's name bytes (record_name)
    bool has_record = false;   // the names file holds a record for the graphic (whole or cut)
    bool own_name = false;     // a name of cardtools' own, not cardlux's
};

// The name of graphic `index`; call for graphics 0, 1, 2, ... in order.
GraphicName graphic_name(GraphicNamer& namer, unsigned index);

}  // namespace card

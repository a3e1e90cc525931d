// The file names of a library's graphics, as the core's namer gives them
// (namer.h: cardlux's names, and cardtools' own where cardlux has none),
// as text; and the folder names of a collection's parts.
#pragma once

#include "namer.h"

#include <cstdint>
#include <string>

namespace cardtools {

using card::GraphicNamer;

struct GraphicName {
    std::string file;          // the output name without extension
    std::string record_name;   // the record's name bytes, cut at NUL, trailing spaces dropped
    bool has_record = false;   // the names file holds a record for the graphic (whole or cut)
    bool own_name = false;     // a name of cardtools' own, not cardlux's
};

// The name bytes of a name record of which `got` bytes were read, as
// card::record_name gives them.
std::string record_text(const std::uint8_t* record, std::size_t got);

// The name of graphic `index` (card::graphic_name); call for graphics
// 0, 1, 2, ... in order.
GraphicName name_graphic(GraphicNamer& namer, unsigned index);

// A folder's name under the output folder, made from the name of a folder
// or a library in the collection (any bytes), so that it is one part of a
// path that stays where it is put:
//   - "/" and the NUL byte become "_"; under the case-blind rule (Windows, --zip-safe) so
//     do "\" and the other characters Windows refuses in a name
//     (: * ? " < > | and the bytes below 0x20);
//   - under the case-blind rule, dots and spaces at the end become "_"
//     (Windows drops them, and "LIB." would be "LIB");
//   - a part that is empty, "." or ".." becomes "_" for each dot, and an
//     empty one "_" ("." gives "_", ".." gives "__");
//   - under the case-blind rule, a device name (CON, NUL.txt, ...) gets
//     "_" before it ("_CON").
// A name that needs none of this is kept byte for byte.
std::string safe_path_part(const std::string& name, card::NameRule rule);

}  // namespace cardtools

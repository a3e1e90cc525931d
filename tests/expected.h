// What the programs print, written out independently of their code.
#pragma once

#include "fixture.h"

#include <string>

namespace expected {

inline std::string banner(const std::string& title, const std::string& program)
{
    return "\n\n**********************************************" + title + "\n" + program +
           " version " CARD_VERSION "\n"
           "\ncardlux and cardback convert New Print Shop"
           "\ngraphics libraries for today's tools."
           "\nFree software under the MIT licence,"
           "\nwith no warranty: see LICENSE or copyright."
           "\nReport problems on the project's issue"
           "\ntracker, with the command and its output."
           "\n*************** THANKS !! ********************"
           "\n\n";
}

inline const std::string cardlux_banner = banner("\nNew Print Shop to IMG converter\n", "CARDLUX");
inline const std::string cardback_banner =
    banner("\nNew Print Shop to Old Print Shop converter\n", "CARDBACK");

inline const std::string cardlux_usage =
    "\nCall as  CARDLUX <graphic name> <resolution>\n"
    "where <graphic name> is the name of a PrintShop graphics file,\n"
    "(with no extension on the name).\n"
    "<resolution> is L, M, or H for low, medium, or high resolution graphics.\n"
    "Example:   CARDLUX GRAPHICS H\n";

inline const std::string cardback_usage =
    "\nCall as  CARDBACK <graphic name>\n"
    "where <graphic name> is the name of a New PrintShop graphics file,\n"
    "(with no extension on the name).\n"
    "Example:   CARDBACK GRAPHICS\n";

inline std::string progress(const std::string& name) { return "\r            \r" + name; }

// The bitmap of a resolution: bytes per row and rows.
struct Geometry {
    unsigned per_row, height;
};

inline Geometry geometry(char letter)
{
    return letter == 'L' ? Geometry{11, 52} : letter == 'M' ? Geometry{22, 104} : Geometry{44, 208};
}

// The size of every IMG file at `letter`: the header and a row item of
// two bytes and the row per scan line.
inline std::size_t img_size(char letter) { return 16 + geometry(letter).height * (2 + geometry(letter).per_row); }

// The IMG file of a bitmap: header, then one bit-string item per row.
inline fixture::Bytes img_file(const fixture::Bytes& bitmap, char letter)
{
    auto [per_row, height] = geometry(letter);
    unsigned width = per_row * 8;
    fixture::Bytes out = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x3D, 0x00, 0x58,
                          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
                          0x00, static_cast<std::uint8_t>(height)};
    for (unsigned row = 0; row < height; ++row) {
        out.push_back(0x80);
        out.push_back(static_cast<std::uint8_t>(per_row));
        out.insert(out.end(), bitmap.begin() + row * per_row, bitmap.begin() + (row + 1) * per_row);
    }
    return out;
}

}  // namespace expected

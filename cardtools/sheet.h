// The contact sheet of a library: one SVG that prints on A4 and on Letter
// from a browser. Every graphic in its true shape, drawn exactly as its
// outlines (svg.h), in a grid, with its number and name under it.
//
// The sheet is at most 190 mm wide and 255 mm tall (A4 is 210 x 297 mm,
// Letter 216 x 279 mm), in user units of 0.01 mm; the columns are as few
// as let every row fit, and at least four.
#pragma once

#include "library.h"
#include "svg.h"

#include <cstdint>
#include <string>

namespace cardtools {

struct Sheet {
    std::string svg;
    unsigned count = 0;    // graphics the sheet has room for
    unsigned columns = 0;
    long cell_width = 0;   // in 0.01 mm
    long cell_height = 0;
    long graphic_width = 0;
    long graphic_height = 0;
};

// Begins a sheet for `count` graphics at `res`, titled `title` (bytes,
// read as UTF-8 where valid; escaped here).
void start_sheet(Sheet& sheet, unsigned count, const card::Resolution& res, const std::string& title);

// Adds graphic `index` (from 0) with its bitmap and its label, already
// XML text (see xml_text in escape.h).
void add_to_sheet(Sheet& sheet, unsigned index, const std::uint8_t* image, const card::Resolution& res,
                  const std::string& label, card::SvgWork& work);

void finish_sheet(Sheet& sheet);

}  // namespace cardtools

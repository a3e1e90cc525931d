// A page of the catalogue as an SVG file, in the layout of print.h: the
// page's size in millimetres, user units of micrometres. Every graphic
// in its true shape, drawn exactly as its outlines (svg.h), with its
// number and name under it.
#pragma once

#include "library.h"
#include "print.h"
#include "svg.h"

#include <cstdint>
#include <string>

namespace cardtools {

struct Sheet {
    std::string svg;
    PageLayout layout;
};

// Begins page `page` of `pages` (from 1), headed by `title` (bytes, read
// as UTF-8 where valid, as escape.h reads them; escaped here).
void start_sheet(Sheet& sheet, const PageLayout& layout, const std::string& title, unsigned page,
                 unsigned pages);

// Adds a graphic in slot `slot` (from 0) of the page, with its bitmap and
// its label (bytes, read as Latin-1, as the name records are; escaped
// here).
void add_to_sheet(Sheet& sheet, unsigned slot, const std::uint8_t* image, const card::Resolution& res,
                  const std::string& label, card::SvgWork& work);

// A line of text where the first row would stand (an empty library).
void add_note_to_sheet(Sheet& sheet, const std::string& text);

void finish_sheet(Sheet& sheet);

}  // namespace cardtools

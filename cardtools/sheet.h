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

// Begins page `page` of `pages` (from 1), headed by `title` (UTF-8;
// escaped here, as every text of the page).
void start_sheet(Sheet& sheet, const PageLayout& layout, const std::string& title, unsigned page,
                 unsigned pages);

// Adds a graphic in slot `slot` (from 0) of the page, with its bitmap and
// its label text (UTF-8).
void add_to_sheet(Sheet& sheet, unsigned slot, const std::uint8_t* image, const card::Resolution& res,
                  const std::string& label, card::SvgWork& work);

// A line of text where the first row would stand (an empty library).
void add_note_to_sheet(Sheet& sheet, const std::string& text);

void finish_sheet(Sheet& sheet);

}  // namespace cardtools

// The catalogue as a PDF file: pages of the layout in print.h, each
// graphic a one-bit image mask (its bitmap rows as they are, deflated by
// zlib), drawn at its printed size, every text in the standard Helvetica
// font, which every PDF reader has, in WinAnsiEncoding.
//
// The file: the header, then objects "N 0 obj ... endobj", then the cross
// reference table of their offsets and the trailer:
//   1  the catalogue: /Pages 2
//   2  the page tree: /Kids, every page in order (written last)
//   3  the font
//   then for each page: its images, its content stream, the page itself.
// Lengths in the content streams are points (1/72 in), from the bottom
// left corner of the page.
#pragma once

#include "png.h"
#include "print.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

struct PdfWriter {
    std::string out;                   // the file so far
    std::vector<std::size_t> offsets;  // of object n at [n - 1]
    std::vector<std::size_t> pages;    // object numbers of the pages
    std::string content;               // the page being drawn
    std::string images;                // its /XObject names and objects
    std::vector<std::uint8_t> packed;  // an image's deflated rows
    PageLayout layout;
};

void pdf_start(PdfWriter& pdf, const PageLayout& layout);

// Begins page `page` of `pages` (from 1), headed by `title` (UTF-8).
void pdf_start_page(PdfWriter& pdf, const std::string& title, unsigned page, unsigned pages);

// Draws `bitmap` in slot `slot` of the page with `label` (UTF-8) under it.
// False when zlib fails.
bool pdf_add_graphic(PdfWriter& pdf, unsigned slot, const card::Bitmap& bitmap, const std::string& label);

// A line of text where the first row would stand (an empty library).
void pdf_add_note(PdfWriter& pdf, const std::string& text);

void pdf_finish_page(PdfWriter& pdf);

// Ends the file: the page tree, the cross reference table, the trailer.
void pdf_finish(PdfWriter& pdf);

// `text` (UTF-8) as a PDF string in WinAnsiEncoding, with its parentheses:
// a letter it lacks becomes "?", and "(", ")", "\" and the bytes outside
// printable ASCII are escaped.
std::string pdf_string(const std::string& text);

}  // namespace cardtools

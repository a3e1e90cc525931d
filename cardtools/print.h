// Printed sizes: lengths from the command line, the papers, and where each
// graphic of a catalogue stands on its page. Every length here is in
// micrometres, from the top left corner of the page; the PDF writer
// (pdf.h) and the SVG pages (sheet.h) draw the same layout.
//
// A page: margins of 12.7 mm (half an inch) all round, which every printer
// keeps; along the top margin the library's name on the left and
// "Page N of M" on the right; below it the graphics in rows, each with its
// number and name under it, centred, in 12-point Helvetica (capitals
// 3 mm tall), on at most two lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

// Reads a length: a number, with or without a fraction, then "mm" (the
// default), "cm" or "in", a space allowed before the unit ("50", "2in",
// "1.5 in", "42.5mm"). False when `text` is none, or it is 0 or past
// 4 km.
bool parse_length(const std::string& text, std::uint32_t& micrometres);

// "50 mm", "50.8 mm": a length for messages.
std::string length_text(std::uint32_t micrometres);

enum class Paper { a4, letter };

// What the command line asks of the pages: at most one of the print width,
// the columns and the graphics a page is given (0: not given). With none,
// a page has default_columns columns.
struct PageRequest {
    Paper paper = Paper::a4;
    std::uint32_t print_width = 0;
    unsigned columns = 0;
    unsigned per_page = 0;
};

constexpr unsigned default_columns = 5;
constexpr unsigned max_columns = 12;

// Lengths in micrometres, wide enough for their products (long is 32 bits
// on Windows).
struct PageLayout {
    long long page_width = 0, page_height = 0;
    long long margin = 0;
    long long title_baseline = 0;   // of the name and page number
    long long top = 0;              // of the first row
    long long left = 0;             // of the first column
    unsigned columns = 0, rows = 0;
    unsigned per_page = 0;          // graphics a page: columns x rows, or fewer when asked
    long long cell_width = 0, cell_height = 0;
    long long graphic_width = 0, graphic_height = 0;  // the graphic, at the top of its cell, centred
    long long first_baseline = 0;   // of a name's first line, from its cell's top
    long long label_width = 0;      // the most a line of a name takes, centred under its graphic
    long long font = 0;             // the text's size (em)
    long long line = 0;             // from one line of a name to the next
};

// The layout of pages for graphics `width` x `height` pixels, in their true
// shape. False, with `error` saying why, when the request cannot be met
// (a print width wider than the page, more graphics than fit).
bool plan_pages(const PageRequest& request, unsigned width, unsigned height, PageLayout& layout,
                std::string& error);

// Pages for `count` graphics: at least one, which says the library is empty.
unsigned page_count(const PageLayout& layout, unsigned count);

// The top left corner of the graphic in slot `slot` (from 0) of its page.
void slot_corner(const PageLayout& layout, unsigned slot, long long& x, long long& y);

// The width of UTF-8 `text` in Helvetica `font` high (its standard
// widths; a letter past ASCII counts as wide as the widest Latin letters).
long long text_width(const std::string& text, long long font);

// `text` (UTF-8) cut at letter boundaries into the lines under a graphic:
// as much as fits `width` a line, broken after a space where one is, at
// most two lines, the second ending in "..." when the rest does not fit.
std::vector<std::string> label_lines(const std::string& text, long long width, long long font);

// `text` cut to fit `width`, ending in "..." when cut.
std::string fitted(const std::string& text, long long width, long long font);

// "Page 2 of 7".
std::string page_text(unsigned page, unsigned pages);

}  // namespace cardtools

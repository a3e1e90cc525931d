// SVG files of one graphic, exact at any size: the set pixels as their
// outlines, merged into closed polygons on the pixel grid, all in one path.
//
//   <svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="42.623mm"
//        viewBox="0 0 W H" preserveAspectRatio="none" shape-rendering="crispEdges">
//   <rect width="W" height="H" fill="#fff"/>          (unless transparent)
//   <path fill="#000" d="M x y h.. v.. h.. z M ..."/>
//   </svg>
//
// The viewBox counts graphic pixels; width and height give the printed
// size in millimetres (to the micrometre, trailing zeros left out): the
// print width, and the height of the true shape (png.h), as a PNG's pHYs
// gives it, so that an SVG and a PNG of the same options print alike.
//
// Outlines: every edge between a set pixel and an unset one (or the border)
// is in exactly one polygon, each polygon running with the set pixels on
// its right (clockwise on the screen for an outline, anticlockwise for a
// hole). So the nonzero and the evenodd rules both fill exactly the set
// pixels. Where two set pixels touch only at a corner, the outlines turn
// there and stay apart. Coordinates are whole numbers; each polygon starts
// with an absolute M, then relative h and v, and ends with z, which draws
// its last side.
#pragma once

#include "png.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The fixed parts of the file, for the writer and the reader.
inline constexpr char svg_open_1[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
inline constexpr char svg_path_open[] = "<path fill=\"#000\" d=\"";
inline constexpr char svg_close[] = "\"/>\n</svg>\n";

// The largest bitmap the SVG writer takes (the high resolution).
constexpr unsigned svg_max_width = 352;
constexpr unsigned svg_max_height = 208;

// Workspace of the outline tracer: one byte per pixel corner.
struct SvgWork {
    std::uint8_t corners[(svg_max_width + 1) * (svg_max_height + 1)];
};

// The most bytes svg_path_data writes for any bitmap of this size.
std::size_t svg_max_path_size(unsigned width, unsigned height);

// The most bytes write_svg writes for any bitmap of this size.
std::size_t svg_max_size(unsigned width, unsigned height);

// Writes the path data of the set pixels of `bitmap` (the value of the
// path's d attribute, not terminated) to `out`, which holds at least
// svg_max_path_size bytes, and returns its size. A bitmap larger than
// svg_max_width x svg_max_height gives 0.
std::size_t svg_path_data(const Bitmap& bitmap, SvgWork& work, char* out);

// Writes the whole SVG file of `bitmap`, printed `print_width_um` wide
// (png.h), to `out`, which holds at least svg_max_size bytes, and returns
// its size (0 for a bitmap too large). With `transparent` the white pixels
// are left unpainted; otherwise a white rectangle lies under the path.
std::size_t write_svg(const Bitmap& bitmap, std::uint32_t print_width_um, bool transparent, SvgWork& work,
                      char* out);

// Reading back (svg_read.cpp, with the picture reader). An SVG file laid
// out exactly as write_svg writes it, for any bitmap, print width and
// transparency, is read back to its pixels; nothing else is taken (this is
// no reader of SVG in general).

// Where its parts lie: the size in pixels (the viewBox), and the path data.
struct SvgLayout {
    unsigned width = 0;
    unsigned height = 0;
    std::size_t path_at = 0;    // the path data's first byte
    std::size_t path_size = 0;  // and its length
};

// Whether the `size` bytes at `text` are laid out as write_svg writes them,
// of a bitmap of at most svg_max_width x svg_max_height. Where they are
// not, `at` is the first byte that differs.
bool svg_layout(const char* text, std::size_t size, SvgLayout& layout, std::size_t& at);

// Workspace of svg_fill: one count a pixel corner's row.
struct SvgFillWork {
    std::int32_t crossings[(svg_max_width + 1) * svg_max_height];
};

// The pixels that the path data of `layout` (in `text`) fills, by the
// nonzero rule as a browser fills it: each pixel's centre enclosed by the
// polygons is black (0), the others white (255), into `grey`, width *
// height values row after row. False where the path data is not as
// svg_path_data writes it (an absolute M, then relative h and v sides of
// whole numbers within the viewBox, a z whose closing side is across or
// down), `at` then the byte of the file where it differs.
bool svg_fill(const char* text, const SvgLayout& layout, std::uint8_t* grey, SvgFillWork& work, std::size_t& at);

// Writes `um` micrometres as millimetres ("42.623mm", "50mm") at `out` and
// returns the position after it.
char* svg_put_millimetres(char* out, std::uint32_t um);

// Writes `value` in decimal at `out` and returns the position after it.
char* svg_put_number(char* out, long value);

}  // namespace card

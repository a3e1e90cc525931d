#include "sheet.h"

#include "escape.h"

#include <cstdio>

namespace cardtools {

namespace {
constexpr long max_width = 19000;   // 190 mm in 0.01 mm
constexpr long max_height = 25500;  // 255 mm
constexpr long title_height = 700;
}  // namespace

static std::string number(long v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", v);
    return text;
}

// A length in 0.01 mm as a decimal number of millimetres.
static std::string millimetres(long v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ldmm", v / 100, v % 100);
    return text;
}

void start_sheet(Sheet& s, unsigned count, const card::Resolution& res, const std::string& title)
{
    s.count = count;
    // The graphic's true size relative to its width: 61 x 88 micrometre pixels.
    const long num = static_cast<long>(res.height) * 88, den = static_cast<long>(res.width) * 61;
    unsigned columns = 4;
    for (;; ++columns) {
        long cell_w = max_width / static_cast<long>(columns);
        long graphic_w = cell_w * 90 / 100;
        long graphic_h = graphic_w * num / den;
        long cell_h = graphic_h + cell_w * 18 / 100;
        unsigned rows = count == 0 ? 1 : (count + columns - 1) / columns;
        if (title_height + static_cast<long>(rows) * cell_h <= max_height || columns >= 40) {
            s.columns = columns;
            s.cell_width = cell_w;
            s.cell_height = cell_h;
            s.graphic_width = graphic_w;
            s.graphic_height = graphic_h;
            break;
        }
    }
    unsigned rows = count == 0 ? 1 : (count + s.columns - 1) / s.columns;
    long height = title_height + static_cast<long>(rows) * s.cell_height;
    long width = static_cast<long>(s.columns) * s.cell_width;
    s.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + millimetres(width) + "\" height=\"" +
            millimetres(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
    s.svg += "<rect width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"#fff\"/>\n";
    s.svg += "<text x=\"0\" y=\"450\" font-family=\"sans-serif\" font-size=\"400\">" + xml_text(title, Reading::utf8) +
             "</text>\n";
    long font = s.cell_width * 9 / 100;
    s.svg += "<g font-family=\"sans-serif\" font-size=\"" + number(font) +
             "\" text-anchor=\"middle\" fill=\"#000\">\n";
}

void add_to_sheet(Sheet& s, unsigned index, const std::uint8_t* image, const card::Resolution& res,
                  const std::string& label, card::SvgWork& work)
{
    long col = static_cast<long>(index % s.columns), row = static_cast<long>(index / s.columns);
    long x = col * s.cell_width + (s.cell_width - s.graphic_width) / 2;
    long y = title_height + row * s.cell_height;
    card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
    std::string path(card::svg_max_path_size(res.width, res.height), '\0');
    path.resize(card::svg_path_data(bm, work, path.data()));
    char scale[64];
    std::snprintf(scale, sizeof scale, "%.6g %.6g", static_cast<double>(s.graphic_width) / res.width,
                  static_cast<double>(s.graphic_height) / res.height);
    // A thin frame shows the graphic's extent, even when it is blank.
    s.svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(s.graphic_width) +
             "\" height=\"" + number(s.graphic_height) + "\" fill=\"none\" stroke=\"#bbb\" stroke-width=\"10\"/>\n";
    s.svg += "<path transform=\"translate(" + number(x) + " " + number(y) + ") scale(" + scale +
             ")\" shape-rendering=\"crispEdges\" d=\"" + path + "\"/>\n";
    long font = s.cell_width * 9 / 100;
    s.svg += "<text x=\"" + number(x + s.graphic_width / 2) + "\" y=\"" +
             number(y + s.graphic_height + font * 13 / 10) + "\">" + label + "</text>\n";
}

void finish_sheet(Sheet& s)
{
    s.svg += "</g>\n</svg>\n";
}

}  // namespace cardtools

/*
 * Builds one SVG page as text in Sheet::svg. start_sheet replaces the text, keeps a copy of the
 * layout and opens the svg and g elements; the add functions append to them and take positions
 * from that layout; finish_sheet closes both. The calls must come in that order, and one Sheet can
 * serve page after page. Coordinates are whole micrometres, and only the outer width and height
 * are given in millimetres.
 */
#include "svg_page.h"

#include "escape.h"

#include <cstdio>

namespace cardtools {

static std::string number(long long v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", v);
    return text;
}

// A length in micrometres as a decimal number of millimetres.
static std::string millimetres(long long v)
{
    char text[32];
    // 215900 gives 215.900mm; the padding to three digits keeps 5 micrometres as 0.005mm. Lengths
    // must not be negative, as the remainder would carry a sign of its own.
    std::snprintf(text, sizeof text, "%lld.%03lldmm", v / 1000, v % 1000);
    return text;
}

// A line of text, its bytes read as `reading` reads them (escape.h).
static void put_text(Sheet& s, long long x, long long y, const char* anchor, const std::string& text,
                     Reading reading = Reading::utf8)
{
    s.svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" +
             xml_text(text, reading) + "</text>\n";
}

void start_sheet(Sheet& s, const PageLayout& layout, const std::string& title, unsigned page, unsigned pages)
{
    s.layout = layout;
    const PageLayout& l = layout;
    s.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + millimetres(l.page_width) + "\" height=\"" +
            millimetres(l.page_height) + "\" viewBox=\"0 0 " + number(l.page_width) + " " + number(l.page_height) +
            "\">\n";
    s.svg += "<rect width=\"" + number(l.page_width) + "\" height=\"" + number(l.page_height) + "\" fill=\"#fff\"/>\n";
    s.svg += "<g font-family=\"Helvetica, Arial, sans-serif\" font-size=\"" + number(l.font) + "\" fill=\"#000\">\n";
    std::string number_text = page_text(page, pages);
    // The title gets what lies between the margins less the page number at the right and a gap of
    // two font sizes, and is fitted to that so the two cannot run together.
    long long room = l.page_width - 2 * l.margin - text_width(number_text, l.font) - l.font * 2;
    put_text(s, l.margin, l.title_baseline, "start", fitted(title, room, l.font));
    put_text(s, l.page_width - l.margin, l.title_baseline, "end", number_text);
}

void add_to_sheet(Sheet& s, unsigned slot, const std::uint8_t* image, const card::Resolution& res,
                  const std::string& label, card::SvgWork& work)
{
    const PageLayout& l = s.layout;
    long long x = 0, y = 0;
    slot_corner(l, slot, x, y);
    card::Bitmap bm{image, res.width, res.height, res.bytes_per_row};
    // Sized for the longest path a bitmap of this size can give, then cut to the length really
    // written.
    std::string path(card::svg_max_path_size(res.width, res.height), '\0');
    path.resize(card::svg_path_data(bm, work, path.data()));
    char scale[64];
    // The path is in bitmap pixels, so the scale is micrometres per pixel: a graphic 88000 wide
    // from 352 pixels gets 250.
    std::snprintf(scale, sizeof scale, "%.6g %.6g", static_cast<double>(l.graphic_width) / res.width,
                  static_cast<double>(l.graphic_height) / res.height);
    // A thin frame shows the graphic's extent, even when it is blank.
    s.svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(l.graphic_width) +
             "\" height=\"" + number(l.graphic_height) + "\" fill=\"none\" stroke=\"#bbb\" stroke-width=\"180\"/>\n";
    s.svg += "<path transform=\"translate(" + number(x) + " " + number(y) + ") scale(" + scale +
             ")\" shape-rendering=\"crispEdges\" d=\"" + path + "\"/>\n";
    long long baseline = y + l.first_baseline;
    for (const std::string& line : label_lines(label, l.label_width, l.font)) {
        // Centred under the graphic by the middle anchor, each further line one l.line lower.
        put_text(s, x + l.graphic_width / 2, baseline, "middle", line, Reading::latin1);
        baseline += l.line;
    }
}

void add_note_to_sheet(Sheet& s, const std::string& text)
{
    put_text(s, s.layout.margin, s.layout.top + s.layout.font, "start", text);
}

void finish_sheet(Sheet& s)
{
    s.svg += "</g>\n</svg>\n";
}

}  // namespace cardtools

/*
 * Turns a one-bit bitmap into an SVG document whose single path outlines the set pixels. write_svg
 * puts the text down front to back, and svg_path_data first marks each border between a set and an
 * unset pixel as a direction bit on the corner where that side starts, then walks those bits into
 * closed polygons, clearing each as it goes. The bits live in the caller's SvgWork. The writing
 * helpers return the position after their last byte and add no terminating zero.
 */
#include "svg.h"

#include <cstring>

namespace card {

// Directions of a polygon side, as bits of a corner's byte: which sides
// leave that corner and are not yet drawn. y grows downwards.
constexpr std::uint8_t go_right = 1, go_down = 2, go_left = 4, go_up = 8;

// A right turn on the screen: right, down, left, up, right.
static std::uint8_t turn_right(std::uint8_t d) { return d == go_up ? go_right : static_cast<std::uint8_t>(d << 1); }
static std::uint8_t turn_left(std::uint8_t d) { return d == go_right ? go_up : static_cast<std::uint8_t>(d >> 1); }

// Pixels outside the bitmap count as unset, so a set pixel at the edge gets a side there too.
static bool pixel_set(const Bitmap& b, long x, long y)
{
    if (x < 0 || y < 0 || x >= static_cast<long>(b.width) || y >= static_cast<long>(b.height))
        return false;
    std::size_t at = static_cast<std::size_t>(y) * b.bytes_per_row + static_cast<std::size_t>(x) / 8;
    return (b.bytes[at] >> (7 - x % 8)) & 1u;
}

std::size_t svg_max_path_size(unsigned width, unsigned height)
{
    // Every corner is passed at most twice, each pass at most one side of
    // at most 5 bytes ("h-352"); a polygon has at least four sides and
    // costs at most 9 bytes more ("M352 208" and "z").
    std::size_t passes = 2 * (std::size_t{width} + 1) * (std::size_t{height} + 1);
    // The division rounds down, so the added 1 covers a last, incomplete group of four passes.
    return passes * 5 + (passes / 4 + 1) * 9;
}


std::size_t svg_max_size(unsigned width, unsigned height)
{
    return 512 + svg_max_path_size(width, height);
}

char* svg_put_number(char* out, long value)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the most negative long,
    // where -value would overflow.
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

static char* put_text(char* out, const char* text)
{
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

static char* put_side(char* out, std::uint8_t d, long length)
{
    switch (d) {
    case go_right: *out++ = 'h'; return svg_put_number(out, length);
    case go_left: *out++ = 'h'; return svg_put_number(out, -length);
    case go_down: *out++ = 'v'; return svg_put_number(out, length);
    default: *out++ = 'v'; return svg_put_number(out, -length);
    }
}

std::size_t svg_path_data(const Bitmap& b, SvgWork& work, char* out)
{
    if (b.width > svg_max_width || b.height > svg_max_height)
        return 0;
    const long stride = static_cast<long>(b.width) + 1;
    // A byte left from an earlier graphic would be walked as a side, so the part this stride uses
    // is cleared first.
    std::memset(work.corners, 0, static_cast<std::size_t>(stride) * (b.height + 1));
    auto corner = [&](long x, long y) -> std::uint8_t& {
        return work.corners[static_cast<std::size_t>(y * stride + x)];
    };
    // Each side between a set pixel and an unset one, set pixel on the right.
    for (long y = 0; y < static_cast<long>(b.height); ++y)
        for (long x = 0; x < static_cast<long>(b.width); ++x) {
            if (!pixel_set(b, x, y))
                continue;
            if (!pixel_set(b, x, y - 1))
                corner(x, y) |= go_right;
            if (!pixel_set(b, x + 1, y))
                corner(x + 1, y) |= go_down;
            if (!pixel_set(b, x, y + 1))
                corner(x + 1, y + 1) |= go_left;
            if (!pixel_set(b, x - 1, y))
                corner(x, y + 1) |= go_up;
        }

    char* at = out;
    for (long sy = 0; sy <= static_cast<long>(b.height); ++sy)
        for (long sx = 0; sx <= static_cast<long>(b.width); ++sx) {
            // Corners earlier in the scan have no sides left, so a polygon starts at a real bend.
            // A lone pixel at 0,0 gives "M0 0h1v1h-1z".
            while (corner(sx, sy) != 0) {
                std::uint8_t& first = corner(sx, sy);
                std::uint8_t d = (first & go_right) ? go_right
                                 : (first & go_down) ? go_down
                                 : (first & go_left) ? go_left
                                                     : go_up;
                *at++ = 'M';
                at = svg_put_number(at, sx);
                *at++ = ' ';
                at = svg_put_number(at, sy);
                long x = sx, y = sy, length = 0;
                for (;;) {
                    // Clearing the bit as the side is walked keeps it from being drawn twice and
                    // lets the outer scan end.
                    corner(x, y) = static_cast<std::uint8_t>(corner(x, y) & ~d);
                    x += d == go_right ? 1 : d == go_left ? -1 : 0;
                    y += d == go_down ? 1 : d == go_up ? -1 : 0;
                    ++length;
                    if (x == sx && y == sy)
                        break;  // z draws the last side
                    // Where two sides leave a corner (pixels touching
                    // only there), the right turn keeps to this outline.
                    std::uint8_t here = corner(x, y);
                    // With pixels (0,0) and (1,1) set, a walk going down into corner (1,1) finds
                    // go_left and go_right there; it takes go_left, and the pixels become two
                    // polygons. The left turn needs no test, since a closed outline always has a
                    // side leaving the corner it enters.
                    std::uint8_t next = (here & turn_right(d)) ? turn_right(d)
                                        : (here & d)           ? d
                                                               : turn_left(d);
                    // Sides in the same direction only add to length, so a straight edge of 20
                    // pixels is written as one number.
                    if (next != d) {
                        at = put_side(at, d, length);
                        length = 0;
                        d = next;
                    }
                }
                *at++ = 'z';
            }
        }
    return static_cast<std::size_t>(at - out);
}

char* svg_put_millimetres(char* out, std::uint32_t um)
{
    char* at = svg_put_number(out, static_cast<long>(um / 1000));
    if (std::uint32_t part = um % 1000; part != 0) {
        *at++ = '.';
        // Leading zeros are kept and trailing ones dropped: 1050 leaves part 50, which writes 0
        // and then 5, giving "1.05mm".
        for (std::uint32_t digit = 100; part != 0; digit /= 10) {
            *at++ = static_cast<char>('0' + part / digit);
            part %= digit;
        }
    }
    return put_text(at, "mm");
}

std::size_t write_svg(const Bitmap& b, std::uint32_t print_width_um, bool transparent, SvgWork& work, char* out)
{
    // Tested before any text goes out, because svg_path_data also returns 0 for a bitmap with no
    // set pixel.
    if (b.width > svg_max_width || b.height > svg_max_height)
        return 0;
    char* at = put_text(out, svg_open_1);
    at = svg_put_millimetres(at, print_width_um);
    at = put_text(at, "\" height=\"");
    at = svg_put_millimetres(at, print_height_um(b.width, b.height, print_width_um));
    at = put_text(at, "\" viewBox=\"0 0 ");
    at = svg_put_number(at, static_cast<long>(b.width));
    *at++ = ' ';
    at = svg_put_number(at, static_cast<long>(b.height));
    // The viewBox counts pixels as squares while width and height carry the 61 by 88 shape (352 x
    // 208 at 50000 gives 42.623mm), so the drawing must be allowed to stretch unevenly.
    at = put_text(at, "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n");
    if (!transparent) {
        // The white ground comes before the path because later SVG elements paint over earlier
        // ones.
        at = put_text(at, "<rect width=\"");
        at = svg_put_number(at, static_cast<long>(b.width));
        at = put_text(at, "\" height=\"");
        at = svg_put_number(at, static_cast<long>(b.height));
        at = put_text(at, "\" fill=\"#fff\"/>\n");
    }
    at = put_text(at, svg_path_open);
    // The path is written in place, and what comes back is a byte count, not a position.
    at += svg_path_data(b, work, at);
    at = put_text(at, svg_close);
    return static_cast<std::size_t>(at - out);
}

}  // namespace card

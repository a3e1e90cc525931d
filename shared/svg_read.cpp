// The SVG files that write_svg writes, read back (svg.h).
#include "svg.h"

#include <cstring>

namespace card {

namespace {

// A reader of the bytes write_svg writes, kept to them.
struct SvgScan {
    const char* text;
    std::size_t size;
    std::size_t at = 0;

    // On a match `at` moves past the literal. On a mismatch, or where the text ends too early, it
    // stops at the first byte that differs, which the callers report as it is.
    bool literal(const char* s)
    {
        std::size_t n = std::strlen(s);
        for (std::size_t i = 0; i < n; ++i)
            if (at + i >= size || text[at + i] != s[i]) {
                at += i;
                return false;
            }
        at += n;
        return true;
    }
    // A whole number as svg_put_number writes it: no sign unless
    // `negative` may be, no leading zero, at most `most`.
    bool number(long most, bool may_be_negative, long& value)
    {
        bool negative = may_be_negative && at < size && text[at] == '-';
        std::size_t first = at + (negative ? 1 : 0), i = first;
        value = 0;
        // Stopping after seven digits keeps the value below 10000000, so `long` cannot overflow;
        // an eighth digit is refused below.
        while (i < size && text[i] >= '0' && text[i] <= '9' && i - first < 7)
            value = value * 10 + (text[i++] - '0');
        // Refuses an empty number, "007", "-0" and an eighth digit, so one value has only one
        // accepted spelling.
        bool ok = i > first && !(text[first] == '0' && i - first > 1) && value <= most &&
                  !(negative && value == 0) && !(i < size && text[i] >= '0' && text[i] <= '9');
        if (!ok) {
            at = first;
            return false;
        }
        at = i;
        if (negative)
            value = -value;
        return true;
    }
    // A size: a number from 1 to `most`.
    bool size_of(long most, long& value)
    {
        // number() has already moved past a "0" by the time the value is refused, so the start is
        // kept to put `at` back.
        std::size_t first = at;
        if (number(most, false, value) && value > 0)
            return true;
        at = first;
        return false;
    }
    // Millimetres as svg_put_millimetres writes them.
    bool millimetres()
    {
        long whole;
        // The largest 32-bit count of micrometres is 4294967.295mm, so seven digits before the
        // point are enough.
        if (!number(10000000, false, whole))
            return false;
        if (at < size && text[at] == '.') {
            ++at;
            std::size_t first = at;
            while (at < size && at - first < 3 && text[at] >= '0' && text[at] <= '9')
                ++at;
            // "50.mm" and "42.620mm" are refused here; a fourth decimal fails at the "mm" below.
            if (at == first || text[at - 1] == '0')
                return false;
        }
        return literal("mm");
    }
};

}  // namespace

bool svg_layout(const char* text, std::size_t size, SvgLayout& layout, std::size_t& at)
{
    // A size of 1 GiB or more is scanned as an empty text, so it is refused at byte 0.
    SvgScan s{text, size < (std::size_t{1} << 30) ? size : 0};
    long w = 0, h = 0, rw = 0, rh = 0;
    bool ok = s.literal(svg_open_1) && s.millimetres() && s.literal("\" height=\"") && s.millimetres() &&
              s.literal("\" viewBox=\"0 0 ") && s.size_of(svg_max_width, w) && s.literal(" ") &&
              s.size_of(svg_max_height, h) &&
              s.literal("\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n");
    // The byte after '<' tells the optional rect from the path. A rect has to repeat the width and
    // height of the viewBox.
    if (ok && s.at < size && text[s.at] == '<' && s.at + 1 < size && text[s.at + 1] == 'r')
        ok = s.literal("<rect width=\"") && s.size_of(w, rw) && rw == w && s.literal("\" height=\"") &&
             s.size_of(h, rh) && rh == h &&
             s.literal("\" fill=\"#fff\"/>\n");
    ok = ok && s.literal(svg_path_open);
    if (!ok) {
        at = s.at;
        return false;
    }
    std::size_t path_at = s.at;
    // Only the closing quote is looked for; the path data itself is left for svg_fill to check.
    while (s.at < size && text[s.at] != '"')
        ++s.at;
    std::size_t path_end = s.at;
    // svg_close begins with that quote, and no byte may follow it.
    if (!s.literal(svg_close) || s.at != size) {
        at = s.at;
        return false;
    }
    layout = {static_cast<unsigned>(w), static_cast<unsigned>(h), path_at, path_end - path_at};
    return true;
}

bool svg_fill(const char* text, const SvgLayout& layout, std::uint8_t* grey, SvgFillWork& work, std::size_t& at)
{
    const long w = static_cast<long>(layout.width), h = static_cast<long>(layout.height), stride = w + 1;
    // x may equal w (the right border), hence w + 1 columns a row. The sizes must be those
    // svg_layout accepted, or the workspace is too small.
    std::memset(work.crossings, 0, sizeof(std::int32_t) * static_cast<std::size_t>(stride * h));
    SvgScan s{text, layout.path_at + layout.path_size, layout.path_at};
    // A side down (or up) at x from row y0 to y1 crosses the rows between:
    // +1 (or -1) at x, the winding to its right.
    auto side_down = [&](long x, long y0, long y1) {
        long d = y1 > y0 ? 1 : -1;
        for (long y = y1 > y0 ? y0 : y1; y < (y1 > y0 ? y1 : y0); ++y)
            work.crossings[y * stride + x] += static_cast<std::int32_t>(d);
    };
    while (s.at < s.size) {
        long sx, sy;
        if (!s.literal("M") || !s.number(w, false, sx) || !s.literal(" ") || !s.number(h, false, sy)) {
            at = s.at;
            return false;
        }
        long x = sx, y = sy;
        for (;;) {
            if (s.at < s.size && text[s.at] == 'z') {
                ++s.at;
                break;
            }
            std::size_t side = s.at;
            char kind = s.at < s.size ? text[s.at] : 0;
            long length;
            // The comma steps over the letter before the number is read, so a bad number is
            // reported behind its letter.
            if ((kind != 'h' && kind != 'v') || (++s.at, !s.number(kind == 'h' ? w : h, true, length)) ||
                length == 0) {
                at = kind == 'h' || kind == 'v' ? s.at : side;
                return false;
            }
            long to_x = kind == 'h' ? x + length : x, to_y = kind == 'v' ? y + length : y;
            if (to_x < 0 || to_x > w || to_y < 0 || to_y > h) {
                at = side;  // the side that leaves the viewBox
                return false;
            }
            if (kind == 'v')
                side_down(x, y, to_y);
            x = to_x;
            y = to_y;
        }
        // z: the closing side, across or down.
        if (x != sx && y != sy) {
            at = s.at - 1;
            return false;
        }
        if (x == sx && y != sy)
            side_down(x, y, sy);
    }
    // Nothing is written to `grey` until the whole path has been accepted. For "M1 0h1v1h-1z" in a
    // viewBox 3 wide and 1 high, v1 puts +1 at x = 2 and z puts -1 at x = 1, so the winding is 0,
    // -1, 0 and only the middle pixel turns black.
    for (long y = 0; y < h; ++y) {
        std::int32_t winding = 0;
        for (long x = 0; x < w; ++x) {
            winding += work.crossings[y * stride + x];
            grey[y * w + x] = winding != 0 ? 0 : 255;
        }
    }
    return true;
}

}  // namespace card

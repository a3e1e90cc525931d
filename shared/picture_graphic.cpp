#include "picture_graphic.h"

#include "png.h"

#include <cmath>
#include <utility>
#include <cstring>

namespace card {

namespace {

// Whether the picture is made of uniform blocks of across x down: each
// row's pixels equal the first of their block, and each row within a block
// equals the block's first row.
bool uniform_blocks(const Picture& p, unsigned across, unsigned down)
{
    for (unsigned y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.grey + std::size_t{y} * p.width;
        if (y % down != 0) {
            if (std::memcmp(row, row - std::size_t{y % down} * p.width, p.width) != 0)
                return false;
            continue;
        }
        for (unsigned x = 0; x < p.width; x += across)
            for (unsigned k = 1; k < across; ++k)
                if (row[x + k] != row[x])
                    return false;
    }
    return true;
}

// The block that a density names: the picture's pixel in graphic pixels,
// rounded; 0 when it names none.
void density_block(const Picture& p, unsigned& across, unsigned& down)
{
    across = down = 0;
    if (!p.has_density || p.density_unit != 1)
        return;
    double a = p.per_metre_across * (graphic_pixel_width_um / 1e6);
    double d = p.per_metre_down * (graphic_pixel_height_um / 1e6);
    if (a >= 0.5 && d >= 0.5 && a < 1e4 && d < 1e4) {
        across = static_cast<unsigned>(a + 0.5);
        down = static_cast<unsigned>(d + 0.5);
    }
}

// The smallest block, square or in true shape, by which the picture's
// size is a resolution's; false when there is none.
bool size_block(const Picture& p, unsigned& across, unsigned& down)
{
    bool found = false;
    for (const Resolution& res : resolutions) {
        if (p.width % res.width != 0 || p.height % res.height != 0)
            continue;
        unsigned a = p.width / res.width, d = p.height / res.height;
        bool shaped = a == d || (a % 2 == 0 && d % 3 == 0 && a / 2 == d / 3);
        if (shaped && (!found || a * d < across * down)) {
            across = a;
            down = d;
            found = true;
        }
    }
    return found;
}

void put_bit(std::uint8_t* bitmap, const Resolution& res, unsigned x, unsigned y, bool black)
{
    if (black)
        bitmap[std::size_t{y} * res.bytes_per_row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

// Where a graphic's pixels fall on the picture: picture pixels per graphic
// pixel across and down, and the graphic position of the picture's corner.
struct Placement {
    double scale_x, scale_y;
    double left, top;
};

Placement place(const Picture& p, const ExactReading& exact, const Resolution& res, Fit fit)
{
    double w = res.width, h = res.height;
    // The picture's extent in graphic pixels.
    double pw = w, ph = h;
    if (fit != Fit::stretch) {
        double pixel_w = 1, pixel_h = 1;
        if (exact.resolution >= 0) {
            // Read exactly at another resolution: its pixel is a block of
            // graphic pixels.
            pixel_w = double(graphic_pixel_width_um) / exact.across;
            pixel_h = double(graphic_pixel_height_um) / exact.down;
        } else if (p.has_density) {
            pixel_w = 1.0 / p.per_metre_across;
            pixel_h = 1.0 / p.per_metre_down;
        } else if (unsigned a, d; size_block(p, a, d)) {
            // A graphic's size: an edited export, taken in its shape.
            pixel_w = double(graphic_pixel_width_um) / a;
            pixel_h = double(graphic_pixel_height_um) / d;
        }
        double across = p.width * pixel_w / graphic_pixel_width_um;
        double down = p.height * pixel_h / graphic_pixel_height_um;
        double s = fit == Fit::contain ? std::fmin(w / across, h / down) : std::fmax(w / across, h / down);
        pw = across * s;
        ph = down * s;
    }
    return {p.width / pw, p.height / ph, (w - pw) / 2, (h - ph) / 2};
}

// Each graphic pixel's share of ink, the average of `ink` over the
// picture's area under it (outside the picture: none), into work.grey as
// the grey value 1 - ink.
double smaller(double a, double b) { return a < b ? a : b; }
double larger(double a, double b) { return a > b ? a : b; }

void average(const Picture& p, const ExactReading& exact, const Resolution& res, Fit fit, const double* ink_of,
             GraphicWork& work)
{
    Placement at = place(p, exact, res, fit);
    std::size_t cells = std::size_t{res.width} * res.height;
    for (std::size_t i = 0; i < cells; ++i)
        work.grey[i] = 0;
    // Each graphic column's picture pixels, [first, end), the same for
    // every row: the share of the first and of the last, those between
    // whole, all divided by the picture pixels per graphic pixel.
    for (unsigned gx = 0; gx < res.width; ++gx) {
        double x0 = (gx - at.left) * at.scale_x, x1 = (gx + 1 - at.left) * at.scale_x;
        Span& c = work.columns[gx];
        c = Span{0, 0, 0, 0};
        if (x1 <= 0 || x0 >= p.width)
            continue;
        c.first = static_cast<unsigned>(larger(0.0, std::floor(x0)));
        c.end = static_cast<unsigned>(smaller(static_cast<double>(p.width), std::ceil(x1)));
        if (c.end <= c.first)
            continue;
        c.first_share = (smaller(c.first + 1.0, x1) - larger(static_cast<double>(c.first), x0)) / at.scale_x;
        c.last_share = (smaller(static_cast<double>(c.end), x1) - larger(c.end - 1.0, x0)) / at.scale_x;
    }
    const double whole = 1 / at.scale_x;
    for (unsigned y = 0; y < p.height; ++y) {
        // The graphic rows this picture row covers.
        double v0 = y / at.scale_y + at.top, v1 = (y + 1) / at.scale_y + at.top;
        if (v1 <= 0 || v0 >= res.height)
            continue;
        const std::uint8_t* src = p.grey + std::size_t{y} * p.width;
        for (unsigned gx = 0; gx < res.width; ++gx) {
            const Span& c = work.columns[gx];
            double sum = 0;
            if (c.end == c.first + 1) {
                sum = c.first_share * ink_of[src[c.first]];
            } else if (c.end > c.first) {
                double middle = 0;
                for (unsigned i = c.first + 1; i + 1 < c.end; ++i)
                    middle += ink_of[src[i]];
                sum = c.first_share * ink_of[src[c.first]] + middle * whole + c.last_share * ink_of[src[c.end - 1]];
            }
            work.row[gx] = sum;
        }
        auto g0 = static_cast<unsigned>(larger(0.0, std::floor(v0)));
        auto g1 = static_cast<unsigned>(smaller(static_cast<double>(res.height), std::ceil(v1)));
        for (unsigned gy = g0; gy < g1; ++gy) {
            double share = smaller(gy + 1.0, v1) - larger(static_cast<double>(gy), v0);
            double* out = work.grey + std::size_t{gy} * res.width;
            for (unsigned gx = 0; gx < res.width; ++gx)
                out[gx] += share * work.row[gx];
        }
    }
    for (std::size_t i = 0; i < cells; ++i)
        work.grey[i] = 1 - work.grey[i];
}

void diffuse(double* grey, const Resolution& res, int x, int y, double amount)
{
    if (x >= 0 && x < res.width && y < res.height)
        grey[static_cast<std::size_t>(y) * res.width + static_cast<std::size_t>(x)] += amount;
}

void dither(GraphicWork& work, const Resolution& res, Dither how, std::uint8_t* bitmap)
{
    static const unsigned bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
    };
    double* g = work.grey;
    for (int y = 0; y < res.height; ++y) {
        bool back = how == Dither::floyd && y % 2 == 1;  // serpentine
        for (int step = 0; step < res.width; ++step) {
            int x = back ? res.width - 1 - step : step;
            double old = g[static_cast<std::size_t>(y) * res.width + static_cast<std::size_t>(x)];
            bool black;
            if (how == Dither::ordered) {
                black = old < (bayer[y % 8][x % 8] + 0.5) / 64;
            } else {
                black = old < 0.5;
                double e = old - (black ? 0.0 : 1.0);
                if (how == Dither::floyd) {
                    int d = back ? -1 : 1;
                    diffuse(g, res, x + d, y, e * 7 / 16);
                    diffuse(g, res, x - d, y + 1, e * 3 / 16);
                    diffuse(g, res, x, y + 1, e * 5 / 16);
                    diffuse(g, res, x + d, y + 1, e * 1 / 16);
                } else {
                    double a = e / 8;
                    diffuse(g, res, x + 1, y, a);
                    diffuse(g, res, x + 2, y, a);
                    diffuse(g, res, x - 1, y + 1, a);
                    diffuse(g, res, x, y + 1, a);
                    diffuse(g, res, x + 1, y + 1, a);
                    diffuse(g, res, x, y + 2, a);
                }
            }
            put_bit(bitmap, res, static_cast<unsigned>(x), static_cast<unsigned>(y), black);
        }
    }
}

}  // namespace

ExactReading find_exact_reading(const Picture& p, const PictureTone& tone, std::uint8_t allowed)
{
    ExactReading found;
    if (!tone.black_and_white)
        return found;
    unsigned named_across, named_down;
    density_block(p, named_across, named_down);
    // The readings the size allows, the one the density names first, then
    // by block size; the first made of uniform blocks is taken.
    ExactReading candidates[3];
    int n = 0;
    for (int r = 0; r < 3; ++r) {
        const Resolution& res = resolutions[r];
        if (!(allowed & res.flag) || p.width % res.width != 0 || p.height % res.height != 0)
            continue;
        unsigned a = p.width / res.width, d = p.height / res.height;
        if (a == d || (a % 2 == 0 && d % 3 == 0 && a / 2 == d / 3))
            candidates[n++] = {r, a, d};
    }
    auto before = [&](const ExactReading& x, const ExactReading& y) {
        bool xn = x.across == named_across && x.down == named_down;
        bool yn = y.across == named_across && y.down == named_down;
        if (xn != yn)
            return xn;
        return std::size_t{x.across} * x.down < std::size_t{y.across} * y.down;
    };
    for (int i = 1; i < n; ++i)  // at most three: by insertion
        for (int j = i; j > 0 && before(candidates[j], candidates[j - 1]); --j)
            std::swap(candidates[j], candidates[j - 1]);
    for (int i = 0; i < n; ++i)
        if (uniform_blocks(p, candidates[i].across, candidates[i].down))
            return candidates[i];
    return found;
}

PictureTone analyse_picture(const Picture& p)
{
    const std::size_t* histogram = p.histogram;
    std::size_t n = std::size_t{p.width} * p.height;
    PictureTone tone;
    tone.black_and_white = histogram[0] + histogram[255] == n;
    std::size_t near = 0;
    for (unsigned v = 0; v < 256; ++v)
        if (v <= 32 || v >= 223)
            near += histogram[v];
    tone.line_art = near * 10 >= n * 9;
    // Otsu: the split of the histogram with the largest variance between
    // its two classes; values up to t are ink, so the threshold is t + 1.
    double total = 0;
    for (unsigned v = 0; v < 256; ++v)
        total += double(v) * double(histogram[v]);
    double below = 0, weight = 0, best = -1;
    for (unsigned t = 0; t < 255; ++t) {
        weight += double(histogram[t]);
        below += double(t) * double(histogram[t]);
        double rest = double(n) - weight;
        if (weight == 0 || rest == 0)
            continue;
        double m0 = below / weight, m1 = (total - below) / rest;
        double between = weight * rest * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            tone.otsu = t + 1;
        }
    }
    return tone;
}

// One resolution's bitmap: block by block when `exact` reads `p` at `res`,
// else fitted from `from` (the picture, or its blocks) whose pixel `shape`
// gives.
void make_graphic(const Picture& p, const Picture& from, const ExactReading& shape, const PictureTone& tone,
                  const ExactReading& exact, const Resolution& res, const ToneOptions& o, std::uint8_t* bitmap,
                  GraphicWork& work)
{
    std::size_t size = bitmap_size(res);
    std::memset(bitmap, 0, size);
    if (exact.resolution >= 0 && &resolutions[exact.resolution] == &res) {
        for (unsigned y = 0; y < res.height; ++y) {
            const std::uint8_t* row = p.grey + std::size_t{y} * exact.down * p.width;
            std::uint8_t* out = bitmap + std::size_t{y} * res.bytes_per_row;
            for (unsigned byte = 0; byte < res.bytes_per_row; ++byte) {
                unsigned bits = 0;
                for (unsigned k = 0; k < 8; ++k)
                    bits = bits << 1 | (row[std::size_t{byte * 8 + k} * exact.across] == 0);
                out[byte] = static_cast<std::uint8_t>(bits);
            }
        }
    } else {
        Dither how = o.dither;
        if (how == Dither::automatic)
            how = tone.line_art || o.threshold >= 0 ? Dither::none : Dither::floyd;
        double ink_of[256];
        if (how == Dither::none) {
            unsigned t = o.threshold >= 0 ? static_cast<unsigned>(o.threshold) : tone.otsu;
            for (unsigned v = 0; v < 256; ++v)
                ink_of[v] = v < t ? 1 : 0;
        } else {
            for (unsigned v = 0; v < 256; ++v)
                ink_of[v] = 1 - v / 255.0;
        }
        average(from, shape, res, o.fit, ink_of, work);
        if (how == Dither::none) {
            for (unsigned y = 0; y < res.height; ++y)
                for (unsigned x = 0; x < res.width; ++x)
                    put_bit(bitmap, res, x, y, work.grey[std::size_t{y} * res.width + x] <= 0.5);
        } else {
            dither(work, res, how, bitmap);
        }
    }
    if (o.invert)
        for (std::size_t i = 0; i < size; ++i)
            bitmap[i] = static_cast<std::uint8_t>(~bitmap[i]);
}

void picture_to_graphics(const Picture& p, const PictureTone& tone, const ExactReading& exact, std::uint8_t flags,
                         const ToneOptions& options, std::uint8_t* const bitmaps[3], GraphicWork& work)
{
    // A picture read exactly at one resolution is fitted to the others
    // from its blocks, one value each, in the blocks' shape: the same
    // average over far fewer pixels.
    Picture reduced;
    const Picture* from = &p;
    ExactReading shape = exact;  // the pixel of `from`, in graphic pixels
    if (exact.resolution >= 0 && (flags & ~resolutions[exact.resolution].flag & 7)) {
        shape.across = shape.down = 1;
        const Resolution& at = resolutions[exact.resolution];
        reduced.width = at.width;
        reduced.height = at.height;
        reduced.grey = work.reduced;
        for (unsigned y = 0; y < at.height; ++y) {
            const std::uint8_t* row = p.grey + std::size_t{y} * exact.down * p.width;
            std::uint8_t* out = work.reduced + std::size_t{y} * at.width;
            for (unsigned x = 0; x < at.width; ++x, row += exact.across)
                out[x] = *row;
        }
        from = &reduced;
    }
    for (int r = 0; r < 3; ++r)
        if (flags & resolutions[r].flag)
            make_graphic(p, *from, shape, tone, exact, resolutions[r], options, bitmaps[r], work);
}

}  // namespace card

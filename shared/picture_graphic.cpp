#include "picture_graphic.h"

#include "png.h"

#include <cmath>
#include <utility>
#include <cstring>

namespace card {

namespace {

// Whether each block of `across` values of `row` (whose width is a whole
// number of blocks) holds one value. Where a block is 2, 4 or 8 values, a
// word of eight holds whole blocks, and its neighbours are compared at
// once (the word against itself shifted by one value: in either byte order
// the bytes paired are neighbours, those across a block's end masked out).
// A longer block is compared a word at a time with its first value.
// `within` masks the bytes of such a word that are not the last of their
// block.
bool uniform_row(const std::uint8_t* row, unsigned width, unsigned across, std::uint64_t within)
{
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    unsigned x = 0;
    if (across == 1)
        return true;
    if (8 % across == 0) {
        std::uint64_t differ = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            differ |= (word ^ word >> 8) & within;
        }
        if (differ != 0)
            return false;
    } else if (across > 8) {
        for (; x < width; x += across) {
            std::uint64_t same = row[x] * low_bits;
            unsigned k = 0;
            for (; k + 8 <= across; k += 8) {
                std::uint64_t word;
                std::memcpy(&word, row + x + k, 8);
                if (word != same)
                    return false;
            }
            for (; k < across; ++k)
                if (row[x + k] != row[x])
                    return false;
        }
    }
    for (; x < width; x += across)  // the rest, from the start of a block
        for (unsigned k = 1; k < across; ++k)
            if (row[x + k] != row[x])
                return false;
    return true;
}

// Whether the picture is made of uniform blocks of across x down: each
// row's blocks hold one value each, and each row within a block
// equals the block's first row.
bool uniform_blocks(const Picture& p, unsigned across, unsigned down)
{
    std::uint64_t within = 0;
    for (unsigned b = 0; b < 8; ++b)
        if ((b + 1) % across != 0)
            within |= std::uint64_t{0xFF} << (8 * b);
    for (unsigned y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.grey + std::size_t{y} * p.width;
        if (y % down != 0) {
            if (std::memcmp(row, row - std::size_t{y % down} * p.width, p.width) != 0)
                return false;
        } else if (!uniform_row(row, p.width, across, within)) {
            return false;
        }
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
        } else if (unsigned a = 0, d = 0; size_block(p, a, d)) {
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

// The power of two k, 1 to 2^12, for which `v` is k (or 1 / k, when
// `inverse`); 0 when there is none.
unsigned power_of_two(double v, bool inverse)
{
    for (unsigned k = 1; k <= 4096; k *= 2)
        if (v == (inverse ? 1.0 / k : double(k)))
            return k;
    return 0;
}

// Eight values from `at` as a word, the first in the low byte, in either
// byte order.
std::uint64_t low_first(const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The inked pixels of each k x k block (k 2, 4 or 8) of graphic row `gy`,
// in a picture of black and white values alone, into `counts`: the white
// ones of each row, eight at a time, summed in the lanes of a word (pairs
// of bytes, then fours, then eights), those of the block's k rows added
// lane by lane.
void count_inked_blocks(const Picture& p, unsigned k, unsigned gy, bool black_ink, bool white_ink,
                        std::uint32_t* counts)
{
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    const unsigned per_word = 8 / k, lane = 8 * k;
    const std::uint64_t lane_mask = lane == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lane) - 1;
    for (unsigned word_x = 0; word_x < p.width; word_x += 8) {
        std::uint64_t sums = 0;
        for (unsigned y = gy * k; y < (gy + 1) * k; ++y) {
            std::uint64_t white = low_first(p.grey + std::size_t{y} * p.width + word_x) & low_bits;
            white = (white & 0x00FF00FF00FF00FFu) + (white >> 8 & 0x00FF00FF00FF00FFu);
            if (k >= 4)
                white = (white & 0x0000FFFF0000FFFFu) + (white >> 16 & 0x0000FFFF0000FFFFu);
            if (k == 8)
                white = (white & 0xFFFFFFFFu) + (white >> 32);
            sums += white;
        }
        for (unsigned j = 0; j < per_word; ++j) {
            auto whites = static_cast<std::uint32_t>(sums >> (lane * j) & lane_mask);
            counts[word_x / k + j] = (white_ink ? whites : 0) + (black_ink ? k * k - whites : 0);
        }
    }
}

// average() where the picture lies on the graphic with no margin, each of
// its pixels covering k x k graphic pixels, or each graphic pixel k x k of
// its pixels, k a power of two, and where every value in the picture is
// all ink or none. Every share is then a power of two, every sum exact, so
// that each graphic pixel is 1 - (its inked picture pixels) / k^2 exactly
// as the general way adds it up: that is counted here in whole numbers.
// With `thresholded`, the bitmap of the pixels whose grey value that is
// at most 1/2 is written there instead. False where this is not so.
bool average_whole_blocks(const Picture& p, const Resolution& res, const Placement& at, const double* ink_of,
                          bool only_black_and_white, std::uint8_t* thresholded, GraphicWork& work)
{
    if (at.left != 0 || at.top != 0 || at.scale_x != at.scale_y)
        return false;
    std::uint8_t ink[256];
    for (unsigned v = 0; v < 256; ++v) {
        bool counted = !only_black_and_white || v == 0 || v == 255;
        if (counted && ink_of[v] != 0 && ink_of[v] != 1)
            return false;
        ink[v] = ink_of[v] == 1;
    }
    if (unsigned k = power_of_two(at.scale_x, false); k != 0) {
        if (p.width != std::size_t{res.width} * k || p.height != std::size_t{res.height} * k)
            return false;
        const double each = 1.0 / (double(k) * k);
        for (unsigned gy = 0; gy < res.height; ++gy) {
            std::uint32_t* counts = work.counts;
            if (only_black_and_white && k >= 2 && k <= 8)
                count_inked_blocks(p, k, gy, ink[0], ink[255], counts);
            else
                for (unsigned gx = 0; gx < res.width; ++gx) {
                    counts[gx] = 0;
                    for (unsigned y = gy * k; y < (gy + 1) * k; ++y) {
                        const std::uint8_t* src = p.grey + std::size_t{y} * p.width + std::size_t{gx} * k;
                        for (unsigned i = 0; i < k; ++i)
                            counts[gx] += ink[src[i]];
                    }
                }
            if (thresholded != nullptr) {
                // 1 - c / k^2 <= 1/2: 2c >= k^2.
                std::uint8_t* out = thresholded + std::size_t{gy} * res.bytes_per_row;
                for (unsigned byte = 0; byte < res.bytes_per_row; ++byte) {
                    unsigned bits = 0;
                    for (unsigned i = 0; i < 8; ++i)
                        bits = bits << 1 | (2 * counts[8 * byte + i] >= k * k);
                    out[byte] = static_cast<std::uint8_t>(bits);
                }
                continue;
            }
            double* out = work.grey + std::size_t{gy} * res.width;
            for (unsigned gx = 0; gx < res.width; ++gx)
                out[gx] = 1 - counts[gx] * each;
        }
        return true;
    }
    if (unsigned k = power_of_two(at.scale_x, true); k != 0) {
        if (std::size_t{p.width} * k != res.width || std::size_t{p.height} * k != res.height)
            return false;
        for (unsigned gy = 0; gy < res.height; ++gy) {
            const std::uint8_t* src = p.grey + std::size_t{gy / k} * p.width;
            if (thresholded != nullptr) {
                for (unsigned gx = 0; gx < res.width; ++gx)
                    put_bit(thresholded, res, gx, gy, ink[src[gx / k]]);
                continue;
            }
            double* out = work.grey + std::size_t{gy} * res.width;
            for (unsigned gx = 0; gx < res.width; ++gx)
                out[gx] = 1.0 - ink[src[gx / k]];
        }
        return true;
    }
    return false;
}

// Returns true where it wrote `thresholded` (see average_whole_blocks)
// instead of work.grey.
bool average(const Picture& p, const ExactReading& exact, const Resolution& res, Fit fit, const double* ink_of,
             bool only_black_and_white, std::uint8_t* thresholded, GraphicWork& work)
{
    Placement at = place(p, exact, res, fit);
    if (average_whole_blocks(p, res, at, ink_of, only_black_and_white, thresholded, work))
        return thresholded != nullptr;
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
    return false;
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

namespace {

// Up to eight bytes of a bitmap row from `at` as a word, the first in the
// top byte (its first pixel the top bit), missing bytes 0.
std::uint64_t first_on_top(const std::uint8_t* at, unsigned bytes)
{
    std::uint64_t word = 0;
    if (bytes == 8) {
        std::memcpy(&word, at, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        return word;
    }
    for (unsigned i = 0; i < 8; ++i)
        word = word << 8 | (i < bytes ? at[i] : 0u);
    return word;
}

// The bitmap at `to` of the bitmap `bits` at `from`, k = 2 or 4 times as
// large each way: a pixel is black where at least half of its k x k
// pixels are inked, a black one inked if `black_ink`, a white one if
// `white_ink` (as average_whole_blocks and a threshold find it). The set
// bits of each k x k block are counted in the fields of a word, row by
// row: pairs of bits, then (k = 4) fours, the block's rows added in fields
// wide enough for their sum; each field is compared by adding to it what
// carries into its top bit from the count on, and the top bits are moved
// together, one field a bit.
template <unsigned k>
void threshold_blocks(const std::uint8_t* bits, const Resolution& from, const Resolution& to, bool black_ink,
                      bool white_ink, std::uint8_t* out)
{
    constexpr unsigned half = k * k / 2;
    constexpr unsigned field = k == 2 ? 4 : 8;  // the bits of a field that holds a block's count
    constexpr std::uint64_t ones = k == 2 ? 0x1111111111111111u : 0x0101010101010101u;
    constexpr std::uint64_t tops = ones << (field - 1);
    // Black where the set bits are at least `half` (black ink), at most
    // `half` (white ink: not at least half + 1), always or never.
    const unsigned least = black_ink ? half : half + 1;
    const std::uint64_t add = ((std::uint64_t{1} << (field - 1)) - least) * ones;
    const bool flip = white_ink && !black_ink;
    for (unsigned gy = 0; gy < to.height; ++gy) {
        std::uint8_t* row = out + std::size_t{gy} * to.bytes_per_row;
        for (unsigned x = 0; x < from.bytes_per_row; x += 8) {
            unsigned bytes = from.bytes_per_row - x < 8 ? from.bytes_per_row - x : 8;
            std::uint64_t even = 0, odd = 0;
            for (unsigned dy = 0; dy < k; ++dy) {
                std::uint64_t w = first_on_top(bits + std::size_t{gy * k + dy} * from.bytes_per_row + x, bytes);
                w = (w & 0x5555555555555555u) + (w >> 1 & 0x5555555555555555u);
                if constexpr (k == 2) {
                    even += w & 0x3333333333333333u;
                    odd += w >> 2 & 0x3333333333333333u;
                } else {
                    w = (w & 0x3333333333333333u) + (w >> 2 & 0x3333333333333333u);
                    even += w & 0x0F0F0F0F0F0F0F0Fu;
                    odd += w >> 4 & 0x0F0F0F0F0F0F0F0Fu;
                }
            }
            std::uint64_t black_even = (even + add) & tops, black_odd = (odd + add) & tops;
            if (flip) {
                black_even ^= tops;
                black_odd ^= tops;
            }
            if (black_ink == white_ink)
                black_even = black_odd = black_ink ? tops : 0;
            // Field f of the row's blocks (counted from the low end) at bit f.
            std::uint64_t c = black_even >> (field - 1) | black_odd >> (field - 2);
            if constexpr (k == 2) {
                c = (c | c >> 2) & 0x0F0F0F0F0F0F0F0Fu;
                c = (c | c >> 4) & 0x00FF00FF00FF00FFu;
                c = (c | c >> 8) & 0x0000FFFF0000FFFFu;
                c = (c | c >> 16) & 0x00000000FFFFFFFFu;
            } else {
                c = (c | c >> 6) & 0x000F000F000F000Fu;
                c = (c | c >> 12) & 0x000000FF000000FFu;
                c = (c | c >> 24) & 0x000000000000FFFFu;
            }
            // 64 / k blocks, the first at the top: 8 / k bytes of the row.
            constexpr unsigned made = 8 / k;
            unsigned written = bytes / k;
            for (unsigned i = 0; i < written; ++i)
                row[x / k + i] = static_cast<std::uint8_t>(c >> (8 * (made - 1 - i)));
        }
    }
}

// The way a picture is made black and white at the resolutions it is
// fitted to.
Dither tone_way(const PictureTone& tone, const ToneOptions& o)
{
    if (o.dither != Dither::automatic)
        return o.dither;
    return tone.line_art || o.threshold >= 0 ? Dither::none : Dither::floyd;
}

// Whether the bitmap at `res` is thresholded from that at `exact_at`, the
// exact reading's (threshold_blocks).
bool thresholded_from_exact(const Resolution& exact_at, const Resolution& res, Dither how)
{
    return how == Dither::none && (exact_at.width == 2 * res.width || exact_at.width == 4 * res.width);
}

}  // namespace

// One resolution's bitmap: the picture's own where `exact` reads it at
// `res` (work.exact); thresholded from that where it is larger by 2 or 4;
// else fitted from `from` (the picture, or its blocks) whose pixel `shape`
// gives.
void make_graphic(const Picture& from, const ExactReading& shape, const PictureTone& tone,
                  const ExactReading& exact, const Resolution& res, const ToneOptions& o, std::uint8_t* bitmap,
                  GraphicWork& work)
{
    std::size_t size = bitmap_size(res);
    std::memset(bitmap, 0, size);
    const Resolution* exact_at = exact.resolution >= 0 ? &resolutions[exact.resolution] : nullptr;
    Dither how = tone_way(tone, o);
    unsigned t = o.threshold >= 0 ? static_cast<unsigned>(o.threshold) : tone.otsu;
    if (exact_at == &res) {
        std::memcpy(bitmap, work.exact, size);
    } else if (exact_at != nullptr && thresholded_from_exact(*exact_at, res, how)) {
        // A black value is ink below a threshold above 0, a white one
        // below one above 255.
        if (exact_at->width == 2 * res.width)
            threshold_blocks<2>(work.exact, *exact_at, res, 0 < t, 255 < t, bitmap);
        else
            threshold_blocks<4>(work.exact, *exact_at, res, 0 < t, 255 < t, bitmap);
    } else {
        double ink_of[256];
        if (how == Dither::none) {
            for (unsigned v = 0; v < 256; ++v)
                ink_of[v] = v < t ? 1 : 0;
        } else {
            for (unsigned v = 0; v < 256; ++v)
                ink_of[v] = 1 - v / 255.0;
        }
        if (average(from, shape, res, o.fit, ink_of, tone.black_and_white, how == Dither::none ? bitmap : nullptr,
                    work)) {
            // thresholded already
        } else if (how == Dither::none) {
            const double* grey = work.grey;
            for (std::size_t byte = 0; byte < size; ++byte, grey += 8) {
                unsigned bits = 0;
                for (unsigned k = 0; k < 8; ++k)
                    bits = bits << 1 | (grey[k] <= 0.5);
                bitmap[byte] = static_cast<std::uint8_t>(bits);
            }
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
    // A picture read exactly at one resolution gives its bitmap there block
    // by block, and that bitmap is thresholded to the resolutions smaller
    // by 2 or 4. For the others (to be dithered, or larger) it is taken as
    // its blocks, one value each, and fitted from them in the blocks' shape:
    // the same average over far fewer pixels.
    Picture reduced;
    const Picture* from = &p;
    ExactReading shape = exact;  // the pixel of `from`, in graphic pixels
    if (exact.resolution >= 0) {
        const Resolution& at = resolutions[exact.resolution];
        // The top-left value of each block, black or white; eight at a
        // time, their black ones gathered into a byte by one
        // multiplication (the low bit of each byte moved to its place in
        // the top byte; with blocks 2 wide, those of the even bytes of two
        // words, four each).
        for (unsigned y = 0; y < at.height; ++y) {
            const std::uint8_t* row = p.grey + std::size_t{y} * exact.down * p.width;
            std::uint8_t* out = work.exact + std::size_t{y} * at.bytes_per_row;
            if (exact.across == 2) {
                constexpr std::uint64_t even = 0x0001000100010001u, gather = 0x8000400020001000u;
                for (unsigned byte = 0; byte < at.bytes_per_row; ++byte, row += 16) {
                    std::uint64_t first = ~low_first(row) & even, second = ~low_first(row + 8) & even;
                    out[byte] = static_cast<std::uint8_t>((first * gather) >> 60 << 4 | (second * gather) >> 60);
                }
            } else {
                for (unsigned byte = 0; byte < at.bytes_per_row; ++byte) {
                    unsigned bits = 0;
                    for (unsigned k = 0; k < 8; ++k)
                        bits = bits << 1 | (row[std::size_t{8 * byte + k} * exact.across] == 0);
                    out[byte] = static_cast<std::uint8_t>(bits);
                }
            }
        }
        Dither how = tone_way(tone, options);
        bool fitted = false;
        for (const Resolution& res : resolutions)
            fitted = fitted || ((flags & res.flag) && &res != &at && !thresholded_from_exact(at, res, how));
        if (fitted) {
            shape.across = shape.down = 1;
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
    }
    for (int r = 0; r < 3; ++r)
        if (flags & resolutions[r].flag)
            make_graphic(*from, shape, tone, exact, resolutions[r], options, bitmaps[r], work);
}

}  // namespace card

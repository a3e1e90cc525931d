#include "picture.h"

#include "svg.h"

#include <cstdlib>
#include <cstring>

#define STBI_NO_STDIO
#include <stb_image.h>

namespace card {

namespace {

std::uint32_t big_endian_32(const std::uint8_t* b)
{
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

bool starts_with(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t n)
{
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

PictureResult fail(PictureStatus s, const char* detail = "") { return {s, detail}; }

bool size_allowed(std::uint64_t w, std::uint64_t h)
{
    return w > 0 && h > 0 && w <= max_picture_side && h <= max_picture_side && w * h <= max_picture_pixels;
}

// The histogram of `n` grey values. Most pictures given are black and
// white alone, which is seen eight values at a time: a word whose bytes
// are each 0x00 or 0xFF has no two neighbouring bits within a byte that
// differ; the low bits count the white values, eight counts of a byte in
// one word, for at most 255 words. Where the values are known to be 0 and
// 255 alone, they are only counted. A picture of other values is counted
// in four tables, so that equal neighbours do not wait on each other's
// counts.
void count_grey(const std::uint8_t* grey, std::size_t n, std::size_t* histogram, bool known_black_and_white = false)
{
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    std::size_t i = 0, white = 0;
    std::uint64_t other = 0;
    while (i + 8 <= n && other == 0) {
        std::uint64_t counts = 0;
        std::size_t words = (n - i) / 8 < 255 ? (n - i) / 8 : 255;
        if (known_black_and_white) {
            for (std::size_t k = 0; k < words; ++k) {
                std::uint64_t word;
                std::memcpy(&word, grey + i + 8 * k, 8);
                counts += word & low_bits;
            }
        } else {
            for (std::size_t k = 0; k < words; ++k) {
                std::uint64_t word;
                std::memcpy(&word, grey + i + 8 * k, 8);
                other |= (word ^ word >> 1) & 0x7F7F7F7F7F7F7F7Fu;
                counts += word & low_bits;
            }
        }
        i += 8 * words;
        // The eight byte counts summed: in pairs, then four 16-bit sums.
        std::uint64_t pairs = (counts & 0x00FF00FF00FF00FFu) + (counts >> 8 & 0x00FF00FF00FF00FFu);
        white += static_cast<std::size_t>((pairs * 0x0001000100010001u) >> 48);
    }
    for (; other == 0 && i < n; ++i) {
        other = grey[i] != 0 && grey[i] != 255;
        white += grey[i] == 255;
    }
    if (other == 0) {
        histogram[0] = n - white;
        histogram[255] = white;
        return;
    }
    std::size_t part[4][256] = {};
    for (std::size_t k = 0; k < n; ++k)
        ++part[k & 3][grey[k]];
    for (unsigned v = 0; v < 256; ++v)
        histogram[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

PictureResult allocate(Picture& p, unsigned w, unsigned h)
{
    p.width = w;
    p.height = h;
    p.grey = static_cast<std::uint8_t*>(std::malloc(std::size_t{w} * h));
    return p.grey == nullptr ? fail(PictureStatus::no_memory) : PictureResult{};
}

// A PNG's pHYs chunk, which stb_image passes over: the chunks before the
// first IDAT are walked, lengths checked against the file.
void read_png_density(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    std::size_t at = 8;
    while (at + 8 <= size) {
        std::uint32_t length = big_endian_32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        if (length > size - at - 8)
            return;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const std::uint8_t* d = bytes + at + 8;
            p.per_metre_across = big_endian_32(d);
            p.per_metre_down = big_endian_32(d + 4);
            p.density_unit = d[8];
            p.has_density = p.per_metre_across > 0 && p.per_metre_down > 0 && p.density_unit <= 1;
            return;
        }
        at += std::size_t{length} + 12;
    }
}

// The size a PNG, GIF or BMP header claims, where it says one: a size
// beyond the limits is refused here, before stb_image reads further.
bool claimed_size(const std::uint8_t* b, std::size_t size, std::uint64_t& w, std::uint64_t& h)
{
    if (size >= 24 && std::memcmp(b, "\x89PNG", 4) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        w = big_endian_32(b + 16);
        h = big_endian_32(b + 20);
        return true;
    }
    if (size >= 10 && std::memcmp(b, "GIF8", 4) == 0) {
        w = std::uint64_t{b[6]} | std::uint64_t{b[7]} << 8;
        h = std::uint64_t{b[8]} | std::uint64_t{b[9]} << 8;
        return true;
    }
    if (size >= 26 && b[0] == 'B' && b[1] == 'M' && b[14] >= 40) {
        auto le32 = [&](std::size_t at) {
            return static_cast<std::int32_t>(std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
                                             std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24);
        };
        std::int64_t bw = le32(18), bh = le32(22);
        w = static_cast<std::uint64_t>(bw < 0 ? -bw : bw);
        h = static_cast<std::uint64_t>(bh < 0 ? -bh : bh);
        return true;
    }
    return false;
}

// Whether every Huffman table of a JPEG lists at most 256 codes, and every
// table that a scan decodes with was defined before it. The stb_image that
// Debian ships builds a table of any count given, past the end of its
// arrays, and decodes with a table that no DHT defined, from memory it
// never set (whatever the last picture left there), so such a JPEG is
// refused before it is handed over. The markers are walked from the
// start, through the entropy-coded data of each scan, since a table may
// come between scans.
bool jpeg_tables_sound(const std::uint8_t* b, std::size_t size)
{
    // stb_image reads bytes past the end as 0: so does this.
    auto byte = [&](std::size_t i) -> unsigned { return i < size ? b[i] : 0; };
    bool defined[2][4] = {};  // [DC, AC][table]
    bool progressive = false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (b[at] != 0xFF) {
            ++at;  // entropy-coded data, or fill
            continue;
        }
        std::uint8_t m = b[at + 1];
        if (m == 0xFF || m == 0x00 || (m >= 0xD0 && m <= 0xD8) || m == 0x01) {
            at += m == 0xFF ? 1 : 2;
            continue;
        }
        if (m == 0xD9)
            return true;
        std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (m == 0xC2)
            progressive = true;
        if (m == 0xC4) {
            std::size_t t = at + 4, end = at + 2 + length;
            if (end > size)
                end = size;
            while (t < end) {
                std::size_t n = 0;
                for (std::size_t i = 1; i <= 16 && t + i < size; ++i)
                    n += b[t + i];
                if (n > 256)
                    return false;
                unsigned kind = b[t] >> 4, table = b[t] & 15;
                if (kind <= 1 && table <= 3)
                    defined[kind][table] = true;
                t += 17 + n;
            }
        }
        if (m == 0xDA) {
            // The components' table selectors, then the spectral start
            // and the successive approximation: a progressive scan of the
            // first coefficient decodes with its DC tables (on its first
            // pass alone), any other with its AC tables; a sequential scan
            // with both.
            unsigned components = byte(at + 4);
            std::size_t after = at + 5 + 2 * std::size_t{components};
            bool first = byte(after) == 0, refining = (byte(after + 2) >> 4) != 0;
            bool dc = !progressive || (first && !refining), ac = !progressive || !first;
            for (unsigned c = 0; c < components; ++c) {
                unsigned q = byte(at + 6 + 2 * std::size_t{c});
                if ((dc && (q >> 4) <= 3 && !defined[0][q >> 4]) || (ac && (q & 15) <= 3 && !defined[1][q & 15]))
                    return false;
            }
        }
        at += 2 + length;
    }
    return true;
}

// Whether a picture may hold transparent pixels: a PNG of grey or colour
// with alpha, or with a tRNS chunk before its data; a GIF or a BMP. A JPEG
// never does.
bool may_be_transparent(const std::uint8_t* b, std::size_t size)
{
    if (b[0] == 0xFF)
        return false;
    if (b[0] != 0x89)
        return true;
    if (size < 26 || b[25] == 4 || b[25] == 6)
        return true;
    for (std::size_t at = 8; at + 8 <= size;) {
        std::uint32_t length = big_endian_32(b + at);
        if (std::memcmp(b + at + 4, "tRNS", 4) == 0)
            return true;
        if (std::memcmp(b + at + 4, "IDAT", 4) == 0)
            return false;
        if (length > size - at - 8)
            return true;  // cut short: left to stb_image, alpha and all
        at += std::size_t{length} + 12;
    }
    return false;
}

PictureResult read_with_stb(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    if (bytes[0] == 0xFF && !jpeg_tables_sound(bytes, size))
        return fail(PictureStatus::damaged, "bad Huffman table");
    if (size > 0x7FFFFFFF)
        return fail(PictureStatus::too_large);
    std::uint64_t claimed_w = 0, claimed_h = 0;
    if (claimed_size(bytes, size, claimed_w, claimed_h) && claimed_w > 0 && claimed_h > 0 &&
        !size_allowed(claimed_w, claimed_h))
        return fail(PictureStatus::too_large);
    int w = 0, h = 0, channels = 0;
    int n = static_cast<int>(size);
    if (!stbi_info_from_memory(bytes, n, &w, &h, &channels)) {
        const char* why = stbi_failure_reason();
        bool large = why != nullptr && std::strcmp(why, "too large") == 0;
        return fail(large ? PictureStatus::too_large : PictureStatus::damaged, why);
    }
    if (!size_allowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return fail(PictureStatus::too_large);
    // Grey, and alpha where the picture may have it: stb_image turns
    // colour into grey (its weights 77, 150, 29 of 256), the same either
    // way, 16 bits into 8, and tRNS and palettes into alpha.
    bool alpha = may_be_transparent(bytes, size);
    stbi_uc* ga = stbi_load_from_memory(bytes, n, &w, &h, &channels, alpha ? 2 : 1);
    if (ga == nullptr)
        return fail(PictureStatus::damaged, stbi_failure_reason());
    std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Over white (most pixels are opaque).
    if (alpha)
        for (std::size_t i = 0; i < pixels; ++i) {
            unsigned g = ga[2 * i], a = ga[2 * i + 1];
            ga[i] = static_cast<std::uint8_t>(a == 255 ? g : (g * a + 255 * (255 - a) + 127) / 255);
        }
    // A PNG of grey in one bit a pixel, opaque: stb_image makes each
    // pixel 0 or 255.
    bool one_bit_grey = !alpha && bytes[0] == 0x89 && size >= 26 && bytes[24] == 1 && bytes[25] == 0;
    count_grey(ga, pixels, p.histogram, one_bit_grey);
    p.grey = ga;  // stb_image allocates with malloc, freed with free
    p.width = static_cast<unsigned>(w);
    p.height = static_cast<unsigned>(h);
    return {};
}

// PBM: "P1" or "P4", white space and # comments, width, height, one white
// space character, then the pixels (P1: 0 and 1 characters; P4: rows of
// (width + 7) / 8 bytes, the first pixel in the top bit).
PictureResult read_pbm(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    bool raw = bytes[1] == '4';
    std::size_t at = 2;
    auto skip_space = [&] {
        while (at < size) {
            if (bytes[at] == '#') {
                while (at < size && bytes[at] != '\n' && bytes[at] != '\r')
                    ++at;
            } else if (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r' ||
                       bytes[at] == '\v' || bytes[at] == '\f') {
                ++at;
            } else {
                return;
            }
        }
    };
    std::uint64_t dims[2] = {};
    for (auto& d : dims) {
        skip_space();
        if (at >= size || bytes[at] < '0' || bytes[at] > '9')
            return fail(PictureStatus::damaged, "no PBM size");
        while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
            d = d * 10 + (bytes[at++] - '0');
            if (d > max_picture_side)
                return fail(PictureStatus::too_large);
        }
    }
    if (!size_allowed(dims[0], dims[1]))
        return fail(dims[0] == 0 || dims[1] == 0 ? PictureStatus::damaged : PictureStatus::too_large,
                    "a PBM of no pixels");
    auto w = static_cast<unsigned>(dims[0]), h = static_cast<unsigned>(dims[1]);
    if (at >= size)
        return fail(PictureStatus::damaged, "the PBM ends before its pixels");
    ++at;  // the one white space character after the height
    std::size_t row = (std::size_t{w} + 7) / 8;
    if (raw && size - at < row * h)
        return fail(PictureStatus::damaged, "the PBM ends inside its pixels");
    PictureResult r = allocate(p, w, h);
    if (r.status != PictureStatus::read)
        return r;
    std::size_t pixels = std::size_t{w} * h;
    if (raw) {
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                bool black = (bytes[at + y * row + x / 8] >> (7 - x % 8)) & 1;
                p.grey[std::size_t{y} * w + x] = black ? 0 : 255;
            }
        count_grey(p.grey, std::size_t{p.width} * p.height, p.histogram);
        return {};
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        skip_space();
        if (at >= size || (bytes[at] != '0' && bytes[at] != '1')) {
            free_picture(p);
            return fail(PictureStatus::damaged, "the PBM ends inside its pixels");
        }
        p.grey[i] = bytes[at++] == '1' ? 0 : 255;
    }
    count_grey(p.grey, std::size_t{p.width} * p.height, p.histogram);
    return {};
}

std::uint16_t big_endian_16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

// GEM IMG, one plane, every row one bit-string item: the files cardlux
// writes (see img_file.h). The number of scan lines is taken whole.
PictureResult read_img(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    if (size < 16)
        return fail(PictureStatus::damaged, "the IMG header is cut short");
    unsigned header_words = big_endian_16(bytes + 2);
    unsigned w = big_endian_16(bytes + 12), h = big_endian_16(bytes + 14);
    if (header_words < 8 || size < header_words * 2u || big_endian_16(bytes + 4) != 1)
        return fail(PictureStatus::unknown);
    if (!size_allowed(w, h))
        return fail(w == 0 || h == 0 ? PictureStatus::damaged : PictureStatus::too_large, "an IMG of no pixels");
    std::size_t row = (std::size_t{w} + 7) / 8;
    std::size_t at = header_words * 2u;
    if (size - at < h * (2 + row))
        return fail(PictureStatus::damaged, "the IMG ends inside its rows");
    for (unsigned y = 0; y < h; ++y)
        if (bytes[at + y * (2 + row)] != 0x80 || bytes[at + y * (2 + row) + 1] != row)
            return fail(PictureStatus::unknown);
    PictureResult r = allocate(p, w, h);
    if (r.status != PictureStatus::read)
        return r;
    // The IMG pixel's size, in micrometres, is the density.
    unsigned um_across = big_endian_16(bytes + 8), um_down = big_endian_16(bytes + 10);
    if (um_across > 0 && um_down > 0) {
        p.has_density = true;
        p.density_unit = 1;
        p.per_metre_across = (2000000u / um_across + 1) / 2;
        p.per_metre_down = (2000000u / um_down + 1) / 2;
    }
    for (unsigned y = 0; y < h; ++y) {
        const std::uint8_t* src = bytes + at + y * (2 + row) + 2;
        for (unsigned x = 0; x < w; ++x)
            p.grey[std::size_t{y} * w + x] = ((src[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
    count_grey(p.grey, std::size_t{p.width} * p.height, p.histogram);
    return {};
}

// An SVG as export writes it: its pixels filled from its path.
PictureResult read_svg(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    SvgLayout layout;
    std::size_t at = 0;
    if (!svg_layout(text, size, layout, at))
        return {PictureStatus::other_svg, "", at};
    auto work = static_cast<SvgFillWork*>(std::malloc(sizeof(SvgFillWork)));
    PictureResult r = work == nullptr ? fail(PictureStatus::no_memory) : allocate(p, layout.width, layout.height);
    if (r.status == PictureStatus::read && !svg_fill(text, layout, p.grey, *work, at)) {
        free_picture(p);
        r = {PictureStatus::other_svg, "", at};
    }
    std::free(work);
    if (r.status == PictureStatus::read)
        count_grey(p.grey, std::size_t{p.width} * p.height, p.histogram);
    return r;
}

// Text that begins with "<", after a byte order mark and blanks: XML.
bool looks_like_xml(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t at = starts_with(bytes, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
        ++at;
    return at < size && bytes[at] == '<';
}

}  // namespace

PictureResult read_picture(const std::uint8_t* bytes, std::size_t size, Picture& p)
{
    p = Picture{};
    if (size == 0)
        return fail(PictureStatus::empty);
    if (starts_with(bytes, size, "\x89PNG\r\n\x1a\n", 8)) {
        PictureResult r = read_with_stb(bytes, size, p);
        if (r.status == PictureStatus::read)
            read_png_density(bytes, size, p);
        return r;
    }
    if (starts_with(bytes, size, "\xFF\xD8", 2) || starts_with(bytes, size, "GIF8", 4) ||
        starts_with(bytes, size, "BM", 2))
        return read_with_stb(bytes, size, p);
    if (starts_with(bytes, size, "P1", 2) || starts_with(bytes, size, "P4", 2))
        return read_pbm(bytes, size, p);
    if (size >= 4 && big_endian_16(bytes + 2) >= 8 && bytes[0] == 0 && bytes[1] <= 2 && bytes[2] == 0)
        return read_img(bytes, size, p);
    if (looks_like_xml(bytes, size))
        return read_svg(bytes, size, p);
    return fail(PictureStatus::unknown);
}

void free_picture(Picture& p)
{
    std::free(p.grey);
    p.grey = nullptr;
}

}  // namespace card

/*
 * Builds graphics libraries as bytes in memory and writes them to disk. Repeatable pseudo-random
 * bitmaps become graphics, graphics become a library, and one builder lays out the data file: 10
 * header bytes, the low-resolution records, an 8-byte index, then length-prefixed medium and high
 * blocks. The same pass notes where each part went, so the bytes and the layout a test gets come
 * from one calculation. The names file is built separately, with its records in the same graphic
 * order.
 */
#include "fixture.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fixture {

Bytes name_record(const std::string& name)
{
    // Starting from 16 spaces pads short names without a further step; a longer name is cut at 16
    // bytes, and no terminator is stored.
    Bytes r(16, ' ');
    for (std::size_t i = 0; i < name.size() && i < 16; ++i)
        r[i] = static_cast<std::uint8_t>(name[i]);
    return r;
}

static bool fill_byte(std::uint8_t b) { return b == 0xFF || b == 0x55 || b == 0xAA; }

// Length of the run of equal bytes starting at i; at least 1 while i is inside the bitmap.
static std::size_t run_at(const Bytes& bm, std::size_t i)
{
    std::size_t j = i;
    while (j < bm.size() && bm[j] == bm[i])
        ++j;
    return j - i;
}

// Each code byte holds a kind in its high bits and the run length less one, XORed with a constant
// of that kind, in the rest. Two zeros give 0x80 | (1 ^ 0x13) = 0x92.
Bytes encode_stream(const Bytes& bm)
{
    Bytes out;
    std::size_t i = 0;
    while (i < bm.size()) {
        std::size_t run = run_at(bm, i);
        if (bm[i] == 0 && run >= 2) {
            // Seven bits hold the length, so a zero run is split at 128. Of 129 zeros the last is
            // a run of one and falls to the literal branch.
            std::size_t k = run < 128 ? run : 128;
            out.push_back(static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)));
            i += k;
        } else if (fill_byte(bm[i]) && run >= 2) {
            // Only five bits are left for the length here, so 40 bytes of 0xFF become a run of 32
            // and a run of 8.
            std::size_t k = run < 32 ? run : 32;
            std::uint8_t kind = bm[i] == 0xFF ? 0x00 : bm[i] == 0x55 ? 0x20 : 0x40;
            out.push_back(static_cast<std::uint8_t>(kind | ((k - 1) ^ 0x15)));
            i += k;
        } else {
            // A literal run extends until a codable run of two or more begins or it holds 32
            // bytes. The branches above have ruled out such a run at i, so at least one byte is
            // taken and the outer loop advances.
            std::size_t j = i;
            while (j < bm.size() && j - i < 32) {
                std::size_t r = run_at(bm, j);
                if (r >= 2 && (bm[j] == 0 || fill_byte(bm[j])))
                    break;
                // Repeats of other values stay literal, and the step is capped so that j - i
                // cannot pass 32.
                j += r < 32 - (j - i) ? r : 32 - (j - i);
            }
            std::size_t k = j - i;
            // A single literal byte gets the code 0x60 | (0 ^ 0x19) = 0x79, followed by the byte
            // itself.
            out.push_back(static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19)));
            out.insert(out.end(), bm.begin() + static_cast<std::ptrdiff_t>(i),
                       bm.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return out;
}

Bytes mixed_bitmap(std::size_t size, unsigned seed)
{
    // Raw generator output is used without a library distribution, because the standard fixes the
    // mt19937 sequence but not what distributions make of it.
    std::mt19937 rng(seed);
    Bytes bm;
    bm.reserve(size);
    while (bm.size() < size) {
        std::size_t len = 1 + rng() % 150;
        switch (rng() % 6) {
        case 0:
        case 1: bm.insert(bm.end(), len, 0x00); break;
        case 2: bm.insert(bm.end(), len, 0xFF); break;
        case 3: bm.insert(bm.end(), len, rng() % 2 ? 0x55 : 0xAA); break;
        default:
            for (std::size_t k = 0; k < len; ++k)
                bm.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    // The last stretch may overshoot by up to 149 bytes; cutting it here gives the exact size.
    bm.resize(size);
    return bm;
}

Graphic make_graphic(const std::string& name, unsigned seed)
{
    Graphic g;
    g.name_record = name_record(name);
    // Graphic n uses generator seeds 3n+1 to 3n+3, so neighbouring graphics share no bitmap
    // content: seed 1 takes 4, 5 and 6, seed 2 takes 7, 8 and 9.
    g.low = mixed_bitmap(low_size, seed * 3 + 1);
    g.medium = mixed_bitmap(medium_size, seed * 3 + 2);
    g.high = mixed_bitmap(high_size, seed * 3 + 3);
    return g;
}

Library make_library(std::vector<Graphic> graphics, std::uint8_t flags)
{
    Library lib;
    lib.header[3] = flags;
    // Taken before the move below empties the vector. The count is stored in one byte, so it
    // matches for up to 255 graphics.
    lib.header[8] = static_cast<std::uint8_t>(graphics.size());
    lib.graphics = std::move(graphics);
    return lib;
}

Library three_graphics()
{
    return make_library({make_graphic("HEART", 1), make_graphic("MY DOG", 2), make_graphic("Star!", 3)});
}

std::size_t index_offset(const Library& lib) { return 10 + low_size * lib.graphics.size(); }

static void put_le16(Bytes& out, std::size_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

static void put_block(Bytes& out, const Bytes& stream)
{
    // The length field has two bytes, so the size is checked before anything is appended. The
    // stored length does not count those two bytes.
    if (stream.size() > 0xFFFF)
        throw std::length_error("graphic stream longer than a block holds");
    put_le16(out, stream.size());
    out.insert(out.end(), stream.begin(), stream.end());
}

// The data file and, when `where` is given, where its parts went.
static Bytes build_data_file(const Library& lib, Layout* where)
{
    Layout l;
    Bytes out(lib.header, lib.header + 10);
    for (const Graphic& g : lib.graphics) {
        if (g.low.size() != low_size)
            throw std::length_error("a low-resolution record is 572 bytes");
        l.low.push_back({out.size(), out.size() + low_size});
        out.insert(out.end(), g.low.begin(), g.low.end());
    }
    std::size_t index = out.size();
    l.index = index;
    // Room for the index is reserved now and filled in at the end, since the block offsets depend
    // on the encoded sizes.
    out.resize(index + 8);
    std::size_t first[2] = {0, 0};  // medium, high
    std::vector<Span>* blocks[2] = {&l.medium, &l.high};
    for (std::size_t i = 0; i < lib.graphics.size(); ++i) {
        const Graphic& g = lib.graphics[i];
        // A stream set by the test is stored as given, even if it does not decode to the bitmap;
        // an empty one means encode.
        Bytes streams[2] = {g.medium_stream.empty() ? encode_stream(g.medium) : g.medium_stream,
                            g.high_stream.empty() ? encode_stream(g.high) : g.high_stream};
        for (int n = 0; n < 2; ++n) {
            // Maps the position within the pair to medium (0) or high (1), so high_first changes
            // the order in the file but not the index or the spans.
            int which = lib.high_first ? 1 - n : n;
            if (i == 0)
                first[which] = out.size();
            std::size_t start = out.size();
            put_block(out, streams[which]);
            blocks[which]->push_back({start, out.size()});
        }
    }
    // With no graphics both entries point at the end of the file, offset 18.
    if (lib.graphics.empty())
        first[0] = first[1] = out.size();
    // Each entry is the offset of the first block of its resolution, four bytes, lowest first.
    // With three graphics and medium first, the medium entry is 10 + 1716 + 8 = 1734, stored as C6
    // 06 00 00.
    for (int e = 0; e < 2; ++e)
        for (int b = 0; b < 4; ++b)
            out[index + 4 * static_cast<std::size_t>(e) + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(first[e] >> (8 * b));
    l.size = out.size();
    if (where != nullptr)
        *where = l;
    return out;
}

Bytes data_file(const Library& lib) { return build_data_file(lib, nullptr); }

Layout layout(const Library& lib)
{
    Layout l;
    build_data_file(lib, &l);
    return l;
}

const Bytes& bitmap(const Graphic& g, char letter)
{
    // The result refers into g, so g must outlive it.
    return letter == 'L' ? g.low : letter == 'M' ? g.medium : g.high;
}

Bytes old_data(const Library& lib)
{
    Bytes out;
    for (const Graphic& g : lib.graphics)
        out.insert(out.end(), g.low.begin(), g.low.end());
    return out;
}

std::vector<Graphic> numbered_graphics(unsigned count)
{
    std::vector<Graphic> graphics;
    for (unsigned i = 0; i < count; ++i) {
        // Large enough for the longest 32-bit number: G, ten digits and the terminator take 12
        // bytes.
        char name[16];
        std::snprintf(name, sizeof name, "G%u", i);
        graphics.push_back(make_graphic(name, i));
    }
    return graphics;
}

Bytes names_file(const Library& lib)
{
    Bytes out;
    for (const Graphic& g : lib.graphics)
        out.insert(out.end(), g.name_record.begin(), g.name_record.end());
    return out;
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed too, so this one check covers them; the
    // flush brings out errors the destructor would swallow.
    if (!f.flush())
        throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_library(const std::string& base, const Library& lib)
{
    write_file(base + ".png", data_file(lib));
    write_file(base + ".pnm", names_file(lib));
}

}  // namespace fixture

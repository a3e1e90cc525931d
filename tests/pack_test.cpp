// cardtools pack end to end: the built program on pictures made in the
// test (by the test's own code, or by netpbm from pictures the test
// writes), in fresh temporary folders. Exact standard output, standard
// error and exit status; the library it writes is read back by the core's
// reader and compared with the bitmaps the pictures were made from.
#include "fixture.h"
#include "harness.h"
#include "images.h"
#include "memory_library.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using harness::TempDir;

// The path is fixed when the tests are built, through the CARDTOOLS_PATH macro, so the tests run
// that build of the program and not one that happens to be on the search path.
const std::string cardtools = CARDTOOLS_PATH;

// The program runs with the temporary folder as its working folder. That is why the tests can pass
// short names such as "ORIG" and compare messages exactly: no temporary path shows up in the
// program's output, while the test itself reaches the same files through dir / "name".
harness::RunResult run_tools(const TempDir& dir, const std::vector<std::string>& args)
{
    return harness::run(dir.path, cardtools, args);
}

// A library's files, read back; bitmaps by the core's walk.
struct Packed {
    // The two files are kept as raw bytes beside the facts read from them, so that a test can
    // compare exact bytes and decoded bitmaps from one reading.
    Bytes data, names;
    card::LibraryFacts facts;
    // The library returned is a view: it holds pointers into data and names and copies nothing.
    // The Packed must therefore outlive whatever uses the view, and neither vector may be changed
    // meanwhile. A temporary passed straight to bitmap() is fine, because it lives until the end
    // of the full expression.
    card::MemoryLibrary lib() const { return {data.data(), data.size(), names.data(), names.size(), true}; }
};

// The base name is given without an extension. The .png here is the library's data file and not a
// PNG picture, and the .pnm holds its name records, so neither may be handed to a picture reader.
// Libraries packed with --ext pog cannot be read through this helper.
Packed read_packed(const std::string& base)
{
    Packed p{fixture::read_file(base + ".png"), fixture::read_file(base + ".pnm"), {}};
    // The facts come after the bytes are in place, because lib() points into them.
    p.facts = card::read_library_facts(p.lib());
    return p;
}

// The result of the lookup is dereferenced unchecked, so the letter must be one the core knows;
// the tests use 'L', 'M' and 'H'.
const card::Resolution& resolution(char letter) { return *card::find_resolution(letter); }

// The bitmaps of every graphic at `letter`; a graphic that does not read
// whole fails the test.
std::vector<Bytes> bitmaps(const Packed& p, char letter)
{
    // The graphics come out in library order, so index i here is the i-th name record as well. The
    // walk needs the facts and the bytes of the same Packed.
    const card::Resolution& res = resolution(letter);
    card::MemoryLibrary lib = p.lib();
    card::GraphicWalk walk = card::start_graphic_walk(lib, p.facts, res);
    std::vector<Bytes> out;
    // One buffer of the size of a bitmap at this resolution serves the whole walk. The walk writes
    // each graphic into it, and push_back copies it before the next one overwrites it.
    Bytes image(card::bitmap_size(res));
    card::GraphicResult g;
    while (card::next_graphic(walk, image.data(), g)) {
        // A graphic that is not whole is reported but still added to the result, so the indexes of
        // the graphics after it do not shift and their comparisons stay meaningful.
        EXPECT_EQ(g.status, card::GraphicStatus::whole) << letter << " graphic " << g.index;
        out.push_back(image);
    }
    return out;
}

// An index past the end gives an empty bitmap, so a library with too few graphics fails the
// caller's comparison instead of reading out of range. The whole library is decoded on each call;
// a test that needs many graphics should call bitmaps() once.
Bytes bitmap(const Packed& p, char letter, unsigned i = 0)
{
    std::vector<Bytes> all = bitmaps(p, letter);
    return i < all.size() ? all[i] : Bytes{};
}

// Rows are packed without padding, the leftmost pixel in the highest bit, so the width must be a
// multiple of 8. At width 352 a row is 44 bytes: pixel (10, 1) lies in byte 1 * 44 + 1 = 45,
// shifted right by 7 - 2 = 5. A set bit is ink.
bool bit(const Bytes& bm, unsigned width, unsigned x, unsigned y)
{
    return (bm[std::size_t{y} * (width / 8) + x / 8] >> (7 - x % 8)) & 1;
}

// A picture as the test draws it: one grey value a pixel, 0 black.
struct Grey {
    // The values lie row by row with no padding, and v must hold width * height of them: the
    // writers below index it by y * width + x without a check.
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> v;
};

// Each graphic pixel becomes a block of across x down picture pixels. A medium bitmap of 176 x 104
// with 2 and 2 gives a picture of 352 x 208, in which pixel (5, 3) shows graphic pixel (2, 1). Ink
// becomes 0 and blank 255, so the result has pure black and white alone.
Grey grey_of(const Bytes& bm, char letter, unsigned across = 1, unsigned down = 1)
{
    const card::Resolution& r = resolution(letter);
    Grey g{r.width * across, r.height * down, {}};
    for (unsigned y = 0; y < g.height; ++y)
        for (unsigned x = 0; x < g.width; ++x)
            g.v.push_back(bit(bm, r.width, x / across, y / down) ? 0 : 255);
    return g;
}

// The product is taken in size_t, so a large picture such as 3000 x 3000 is sized without going
// through unsigned arithmetic.
Grey flat(unsigned w, unsigned h, std::uint8_t value) { return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h, value)}; }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes pbm_raw(const Grey& g)
{
    Bytes out = text("P4\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n");
    // A raw PBM starts each row on a new byte, so widths that are no multiple of 8 are rounded up:
    // 100 pixels take (100 + 7) / 8 = 13 bytes, the last 4 bits of them left 0. In PBM a 1 bit is
    // black, the opposite sense of the grey values, hence the test for below 128.
    std::size_t row = (g.width + 7) / 8;
    for (unsigned y = 0; y < g.height; ++y) {
        Bytes r(row, 0);
        for (unsigned x = 0; x < g.width; ++x)
            if (g.v[std::size_t{y} * g.width + x] < 128)
                r[x / 8] = static_cast<std::uint8_t>(r[x / 8] | (0x80 >> (x % 8)));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The plain form writes its pixels as the digits 1 and 0. The comment line in the header and the
// spaces between digits are allowed by the format, so the reader under test has to skip both.
Bytes pbm_plain(const Grey& g)
{
    std::string s = "P1\n# made by the test\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n";
    for (unsigned y = 0; y < g.height; ++y) {
        for (unsigned x = 0; x < g.width; ++x)
            s += g.v[std::size_t{y} * g.width + x] < 128 ? "1 " : "0 ";
        s += "\n";
    }
    return text(s);
}

// PGM (maxval 255 or 65535), PPM (grey in every channel), PAM grey and alpha.
Bytes pgm(const Grey& g, bool sixteen = false)
{
    Bytes out = text("P5\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n" +
                     (sixteen ? "65535\n" : "255\n"));
    for (std::uint8_t v : g.v) {
        out.push_back(v);
        // Writing the byte twice gives the 16-bit value v * 257, which scales exactly: 0 stays 0,
        // 255 becomes 65535 and 128 becomes 32896. The 16-bit picture thus shows the same greys as
        // the 8-bit one, with no rounding in between.
        if (sixteen)
            out.push_back(v);
    }
    return out;
}

Bytes ppm(const Grey& g, int jitter = 0)
{
    Bytes out = text("P6\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n255\n");
    std::size_t i = 0;
    // With jitter, the offset runs 0, 1, 2 over the white pixels. The counter moves on at white
    // pixels alone, because the condition is tested first. The third white pixel has d = 2 and
    // becomes 253, 255, 254. Black pixels and pictures without jitter keep three equal channels.
    for (std::uint8_t v : g.v) {
        // Colour that still reads as the grey: white pixels a little off.
        int d = (jitter != 0 && v == 255) ? static_cast<int>(i++ % 3) : 0;
        out.push_back(static_cast<std::uint8_t>(v - d));
        out.push_back(v);
        out.push_back(static_cast<std::uint8_t>(v - (d > 0 ? 1 : 0)));
    }
    return out;
}

// The alpha values are read by the same index as the greys, so there must be at least as many of
// them as pixels. Grey and alpha alternate, as a depth of 2 asks for.
Bytes pam_alpha(const Grey& g, const std::vector<std::uint8_t>& alpha)
{
    Bytes out = text("P7\nWIDTH " + std::to_string(g.width) + "\nHEIGHT " + std::to_string(g.height) +
                     "\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n");
    for (std::size_t i = 0; i < g.v.size(); ++i) {
        out.push_back(g.v[i]);
        out.push_back(alpha[i]);
    }
    return out;
}

// Runs a netpbm tool on `input`; fails the test when it fails.
Bytes tool(const std::vector<std::string>& args, const Bytes& input)
{
    std::vector<std::string> argv = args;
    // The first argument is the tool's plain name; it is replaced by the path found for it, while
    // the name stays in args for the failure message.
    argv[0] = images::find_tool(args[0]);
    Bytes out;
    // A failing tool is recorded without leaving the function, since a fatal assertion cannot be
    // used in one that returns a value. The caller goes on with whatever output there was, so a
    // test that could not cope with an empty picture has to check for that itself.
    EXPECT_EQ(images::run_tool(argv, out, input), 0) << args[0];
    return out;
}

// A drawing with large shapes, which a JPEG keeps apart well enough: a
// frame, a filled disc and a bar.
Bytes drawing(char letter)
{
    const card::Resolution& r = resolution(letter);
    Bytes bm(card::bitmap_size(r), 0);
    auto set = [&](unsigned x, unsigned y) { bm[std::size_t{y} * r.bytes_per_row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); };
    unsigned w = r.width, h = r.height;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // At the high size the frame is 352 / 16 = 22 columns and 208 / 10 = 20 rows thick.
            // The disc has its centre at (117, 104) and a radius of 52, as 208 * 208 / 16 = 2704 =
            // 52 * 52. The bar covers columns 199 to 307 and rows 70 to 138. The sizes are
            // fractions of the bitmap, so the drawing works at any resolution.
            bool frame = x < w / 16 || x >= w - w / 16 || y < h / 10 || y >= h - h / 10;
            long dx = static_cast<long>(x) - w / 3, dy = static_cast<long>(y) - h / 2;
            bool disc = dx * dx + dy * dy < static_cast<long>(h * h / 16);
            bool bar = x > w / 2 + w / 16 && x < w - w / 8 && y > h / 3 && y < h - h / 3;
            if (frame || disc || bar)
                set(x, y);
        }
    return bm;
}

// The files of a folder and everything under it, as the program left them.
std::map<std::string, Bytes> tree(const std::string& dir)
{
    std::map<std::string, Bytes> out;
    // Folders and special files are entered with a marker in place of contents, so comparing two
    // trees also shows a folder or FIFO that came, went or changed its kind. The check for a
    // regular file matters: opening a FIFO to read it would wait for a writer and hang the test.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_regular_file())
            out[rel] = fixture::read_file(e.path().string());
        else
            out[rel] = text(e.is_directory() ? "<dir>" : "<other>");
    }
    return out;
}

// ---------------------------------------------------------------------------
// The round trip: export -r all --manifest, then pack the folder.

fixture::Library round_trip_library(int which)
{
    switch (which) {
    case 0: {
        // This library gets values in places that a plain reader ignores. They can come back after
        // export and pack only if the manifest carries the header and the records as bytes, since
        // file names could not hold them.
        fixture::Library lib = fixture::three_graphics();
        // Header bytes that mean nothing to a reader, and name records
        // whose bytes 8 to 15 and whose bytes beyond ASCII matter.
        const std::uint8_t other[] = {0x12, 0x34, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0x5E};
        // The list passes over bytes 2, 3 and 8. Byte 3 holds the resolution flags that the test
        // reads later, and byte 8 is the count of graphics set below; overwriting either would
        // make the library contradict its own contents.
        for (int i : {0, 1, 4, 5, 6, 7, 9})
            lib.header[i] = other[i];
        lib.graphics.push_back(fixture::make_graphic("HEART", 40));
        // The record is replaced whole after the graphic is made: a byte beyond ASCII inside the
        // name, and eight bytes after the name that are not spaces. The bitmaps still come from
        // the "HEART" graphic.
        lib.graphics.back().name_record = {'C', 'a', 'f', 0xE9, ' ', ' ', ' ', ' ', 1, 2, 3, 4, 5, 6, 7, 8};
        lib.graphics.push_back(fixture::make_graphic("HEART", 41));
        // Two graphics were added after the fixture built its header, so the count has to be
        // written again; a stale one would leave them out of the library as read.
        lib.header[8] = static_cast<std::uint8_t>(lib.graphics.size());
        return lib;
    }
    // The last argument is the set of resolution flags: low is 1, medium 2 and high 4, so 6 is
    // medium with high and 7 is all three.
    case 1: return fixture::make_library(fixture::numbered_graphics(3), 6);  // medium and high
    case 2: return fixture::make_library(fixture::numbered_graphics(2), 1);  // low alone
    case 3: return fixture::make_library(fixture::numbered_graphics(2), 4);  // high alone
    // 200 graphics is the most a library may hold, so this one tests the upper limit; the 201st is
    // refused in the bad input tests.
    default: return fixture::make_library(fixture::numbered_graphics(200), 7);
    }
}

TEST(PackRoundTrip, EveryExportFormatAndOptionPacksBackToTheSameLibrary)
{
    NEED_TOOLS("pnmtopng");  // not used here, but the PNGs are read by the program alone
    struct Case {
        int library;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {0, {"-f", "png"}},
        {0, {"-f", "png", "--shape", "square"}},
        {0, {"-f", "png", "--scale", "3"}},
        {0, {"-f", "png", "--shape", "square", "--scale", "2", "--transparent"}},
        {0, {"-f", "png", "--transparent"}},
        // The print width is the PNG's pHYs: from the smallest to the
        // largest, and the graphic's own size at H (its pixel a block of
        // one graphic pixel).
        {0, {"-f", "png", "--print-width", "1mm"}},
        {0, {"-f", "png", "--print-width", "1000cm", "--shape", "square", "--scale", "5"}},
        {0, {"-f", "png", "--print-width", "21.472mm", "--scale", "2"}},
        {0, {"-f", "pbm"}},
        {0, {"-f", "pbm", "--scale", "7"}},
        {0, {"-f", "pbm", "--shape", "square", "--scale", "4"}},
        {0, {"-f", "img"}},
        {0, {"-f", "svg"}},
        {0, {"-f", "svg", "--transparent", "--print-width", "3in"}},
        {0, {"-f", "svg", "--print-width", "1000cm", "--shape", "square", "--scale", "9"}},
        {0, {"-f", "png", "--zip-safe"}},
        {0, {"-f", "svg", "--zip-safe"}},
        {1, {"-f", "png"}},
        {1, {"-f", "pbm", "--shape", "square"}},
        {1, {"-f", "svg", "--transparent"}},
        {2, {"-f", "png", "--scale", "2"}},
        {2, {"-f", "png", "--shape", "square", "--scale", "16"}},
        {2, {"-f", "svg"}},
        {3, {"-f", "img"}},
        // The largest pictures export writes: H in true shape, 16 times.
        {3, {"-f", "png", "--scale", "16"}},
        {3, {"-f", "pbm", "--scale", "16"}},
        {4, {"-f", "pbm"}},
        {4, {"-f", "svg"}},
    };
    // Each case exports a library with all its resolutions and a manifest, packs the exported
    // folder without further options, and compares the result with the original. Whatever shape,
    // scale, format or print width export used, pack has to undo it from the files alone.
    for (const Case& c : cases) {
        std::string what = std::to_string(c.library);
        for (const std::string& o : c.options)
            what += " " + o;
        SCOPED_TRACE(what);
        TempDir dir;
        fixture::Library lib = round_trip_library(c.library);
        fixture::write_library(dir / "ORIG", lib);
        std::vector<std::string> args = {"export", "-r", "all", "--manifest", "-q", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("ORIG");
        harness::RunResult ex = run_tools(dir, args);
        // The export must succeed before anything about pack can be judged, so a failure here ends
        // the test with export's own message.
        ASSERT_EQ(ex.status, 0) << ex.err;
        harness::RunResult r = run_tools(dir, {"pack", "-o", "BACK", "out/ORIG"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string flags_text;
        // The expected text is built from the flag byte in the order l, m, h with single spaces
        // between. Flags of 6 skip the first round and give "m h".
        for (int k = 0; k < 3; ++k)
            if (lib.header[3] & card::resolutions[k].flag)
                flags_text += std::string(flags_text.empty() ? "" : " ") + "lmh"[k];
        EXPECT_EQ(r.out, "BACK.png, BACK.pnm: " + std::to_string(lib.graphics.size()) + " graphics, resolutions " +
                             flags_text + "\n");
        Packed p = read_packed(dir / "BACK");
        Bytes original = fixture::data_file(lib);
        // The next check reads ten bytes from the packed file, so a shorter file has to stop the
        // test here.
        ASSERT_GE(p.data.size(), 10u);
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + 10, p.data.begin())) << "the header";
        EXPECT_EQ(p.names, fixture::names_file(lib));
        // The streams are the shortest there are: never longer than the
        // fixture writer's.
        EXPECT_LE(p.data.size(), original.size());
        for (char letter : {'L', 'M', 'H'}) {
            // A resolution that the original lacks has no bitmaps to compare; the header check
            // above already shows that its flag did not appear in the result.
            if (!(lib.header[3] & resolution(letter).flag))
                continue;
            std::vector<Bytes> got = bitmaps(p, letter);
            // The counts are asserted first because the loop below indexes both lists with one
            // counter.
            ASSERT_EQ(got.size(), lib.graphics.size()) << letter;
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], fixture::bitmap(lib.graphics[i], letter)) << letter << " graphic " << i;
        }
    }
}

// Exporting one resolution puts the pictures directly into the folder, and pack is told which
// resolution they are with -r m. The manifest still restores the whole name records, while the
// flags of the result are 2: the medium resolution alone, whatever the original held.
TEST(PackRoundTrip, OneResolutionWithItsManifest)
{
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fixture::write_library(dir / "ORIG", lib);
    ASSERT_EQ(run_tools(dir, {"export", "-r", "m", "--manifest", "-q", "-o", "out", "ORIG"}).status, 0);
    harness::RunResult r = run_tools(dir, {"pack", "-r", "m", "-q", "-o", "BACK", "out/ORIG"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    Packed p = read_packed(dir / "BACK");
    EXPECT_EQ(p.names, fixture::names_file(lib));
    EXPECT_EQ(p.facts.flags, 2);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(bitmap(p, 'M', static_cast<unsigned>(i)), lib.graphics[i].medium);
}

TEST(PackRoundTrip, ResolutionFoldersWithoutAManifestAreMatchedByName)
{
    TempDir dir;
    // The graphics are deliberately out of alphabetical order. Without a manifest pack has just
    // the file names to go by, so the library comes back sorted, and a pack that kept some other
    // order would be noticed.
    fixture::Library lib = fixture::make_library(
        {fixture::make_graphic("ZEBRA", 1), fixture::make_graphic("APPLE", 2), fixture::make_graphic("MANGO", 3)}, 6);
    fixture::write_library(dir / "ORIG", lib);
    ASSERT_EQ(run_tools(dir, {"export", "-r", "all", "-q", "-f", "pbm", "-o", "out", "ORIG"}).status, 0);
    harness::RunResult r = run_tools(dir, {"pack", "-o", "BACK", "out/ORIG"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "BACK.png, BACK.pnm: 3 graphics, resolutions m h\n");
    Packed p = read_packed(dir / "BACK");
    // In name order: APPLE, MANGO, ZEBRA.
    const unsigned order[] = {1, 2, 0};
    Bytes names;
    // order[k] is the place in the original library of the graphic packed at place k: APPLE was
    // graphic 1, MANGO 2 and ZEBRA 0. The same table gives the expected name records here and the
    // expected bitmaps below.
    for (unsigned i : order) {
        Bytes rec = lib.graphics[i].name_record;
        names.insert(names.end(), rec.begin(), rec.end());
    }
    EXPECT_EQ(p.names, names);
    for (char letter : {'M', 'H'}) {
        std::vector<Bytes> got = bitmaps(p, letter);
        ASSERT_EQ(got.size(), 3u);
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], fixture::bitmap(lib.graphics[order[k]], letter)) << letter << k;
    }
    // A picture missing from one resolution's folder is named.
    fs::remove(dir / "out/ORIG/m/MANGO.pbm");
    // The first resolution folder, here m, sets the list of names, and the others are compared
    // with it. MANGO is now in h alone, so the message names the file in h that has no partner.
    r = run_tools(dir, {"pack", "-o", "AGAIN", "out/ORIG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cardtools: out/ORIG/h/MANGO.pbm: no picture of that name in m/\n");
    // And one missing from the first folder's.
    fs::remove(dir / "out/ORIG/h/MANGO.pbm");
    // Two pictures are taken away so that the test sees both reported, in name order, and not just
    // the first one found.
    fs::remove(dir / "out/ORIG/h/ZEBRA.pbm");
    // MANGO goes back into m, written from the fixture's bitmap since the exported file is gone.
    // Now h lacks MANGO and ZEBRA while m has all three, the opposite of the case before.
    fixture::write_file(dir / "out/ORIG/m/MANGO.pbm", pbm_raw(grey_of(lib.graphics[2].medium, 'M')));
    r = run_tools(dir, {"pack", "-o", "AGAIN", "out/ORIG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cardtools: out/ORIG/h: no picture named MANGO (as in m/)\n"
                     "cardtools: out/ORIG/h: no picture named ZEBRA (as in m/)\n");
    EXPECT_FALSE(fs::exists(dir / "AGAIN.png"));
}

TEST(PackCommandLine, Errors)
{
    TempDir dir;
    // The picture is a good one at the low size, 88 x 52, so the errors below can come from the
    // arguments alone.
    fixture::write_file(dir / "g.pbm", pbm_raw(flat(88, 52, 0)));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"pack", "g.pbm"}, 2, "cardtools: --output is required\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"pack", "-o", "P"}, 2, "cardtools: PICTURE is required\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"pack", "-o", "P", "--fit", "fill", "g.pbm"}, 2, ""},
        {{"pack", "-o", "P", "--threshold", "300", "g.pbm"}, 2, ""},
        {{"pack", "-o", "P", "--ext", "gif", "g.pbm"}, 2, ""},
        {{"pack", "-o", "P", "-r", "l,x", "g.pbm"}, 1, "cardtools: -r l,x: resolutions are l, m and h, joined by commas\n"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        harness::RunResult r = run_tools(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // An empty text in the table means that the wording is not compared, which is so for three
        // of the cases with status 2; the status and the silence on standard output still are.
        // Status 2 stands for a command line that cannot be parsed, and status 1 for a resolution
        // list found wrong later.
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_FALSE(fs::exists(dir / "P.png"));
    }
}

// ---------------------------------------------------------------------------
// Which reading an exact picture gets.

TEST(PackExact, TheSmallestBlockUnlessTheDensityOrTheResolutionsSayOtherwise)
{
    fixture::Graphic g = fixture::make_graphic("G", 5);
    fixture::Library lib = fixture::make_library({g}, 7);
    // The medium bitmap enlarged by 2 x 2, at the high size (352 x 208).
    Grey m2 = grey_of(g.medium, 'M', 2, 2);
    // This is the medium bitmap as the high resolution sees it when a 352 x 208 picture is read
    // pixel for pixel. High pixel (5, 3) copies medium pixel (2, 1), and 44 is the number of bytes
    // in a high row, 352 / 8.
    Bytes m2_as_high(card::bitmap_size(resolution('H')), 0);
    for (unsigned y = 0; y < 208; ++y)
        for (unsigned x = 0; x < 352; ++x)
            if (bit(g.medium, 176, x / 2, y / 2))
                m2_as_high[y * 44 + x / 8] = static_cast<std::uint8_t>(m2_as_high[y * 44 + x / 8] | (0x80 >> (x % 8)));
    struct Case {
        const char* what;
        std::vector<std::string> exported;  // export's options, or none: the test's PBM of m2
        std::string resolutions;            // pack -r
        char letter;                        // the resolution compared
        Bytes want;
    };
    // The same 352 x 208 pixels can be read as H in blocks of 1 x 1 or as M in blocks of 2 x 2.
    // With nothing else to go by the smaller block wins; a resolution list without H, or the
    // density written into a PNG, leads to the other reading. The cases take one such clue at a
    // time.
    const Case cases[] = {
        {"a PBM of M at 2 x 2 is H by its size", {}, "h", 'H', m2_as_high},
        {"and M when -r says so", {}, "m", 'M', g.medium},
        {"and H when both may read it", {}, "m,h", 'H', m2_as_high},
        {"a PNG of M at 2 x 2 is M by its pHYs", {"-r", "m", "--shape", "square", "--scale", "2"}, "m,h", 'M', g.medium},
        {"a PNG of H in true shape", {"-r", "h"}, "", 'H', g.high},
        {"a PNG of L at true shape 3", {"-r", "l", "--scale", "3"}, "l,m,h", 'L', g.low},
        {"an IMG of M", {"-r", "m", "-f", "img"}, "", 'M', g.medium},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string picture;
        if (c.exported.empty()) {
            picture = "g.pbm";
            fixture::write_file(dir / picture, pbm_raw(m2));
        } else {
            fixture::write_library(dir / "LIB", lib);
            std::vector<std::string> args = {"export", "-q", "-o", "out"};
            args.insert(args.end(), c.exported.begin(), c.exported.end());
            args.push_back("LIB");
            ASSERT_EQ(run_tools(dir, args).status, 0);
            // The graphic is named "G" and exported at one resolution, so its file stands directly
            // in out/LIB; just the extension depends on the options.
            bool img = std::find(c.exported.begin(), c.exported.end(), "img") != c.exported.end();
            picture = img ? "out/LIB/G.img" : "out/LIB/G.png";
        }
        std::vector<std::string> args = {"pack", "-q", "-o", "P"};
        // Without a list in the table -r is left off, so that pack itself chooses what to make.
        if (!c.resolutions.empty())
            args.insert(args.end(), {"-r", c.resolutions});
        args.push_back(picture);
        harness::RunResult r = run_tools(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bitmap(read_packed(dir / "P"), c.letter), c.want);
    }
}

// ---------------------------------------------------------------------------
// Pictures of every kind, made by netpbm from the test's own pictures.

TEST(PackPictures, EveryKindReadsAsItShould)
{
    NEED_TOOLS("pnmtopng", "pamtopng", "ppmtogif", "ppmtobmp", "pnmtojpeg");
    fixture::Graphic g = fixture::make_graphic("G", 9);
    Grey high = grey_of(g.high, 'H');
    Bytes drawn = drawing('H');
    Grey drawn_grey = grey_of(drawn, 'H');
    // Transparency: the black pixels of the left half transparent, so
    // that they count as white.
    std::vector<std::uint8_t> alpha(high.v.size(), 255);
    Bytes half_cleared = g.high;
    for (unsigned y = 0; y < 208; ++y)
        for (unsigned x = 0; x < 176; ++x) {
            // The alpha is cleared for columns 0 to 175 whatever the pixel's colour. White pixels
            // there had no ink to lose, so clearing the same bits in the expected bitmap is the
            // whole effect.
            alpha[y * 352 + x] = 0;
            half_cleared[y * 44 + x / 8] = static_cast<std::uint8_t>(half_cleared[y * 44 + x / 8] & ~(0x80 >> (x % 8)));
        }
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        Bytes want;  // the high bitmap
    };
    // The pictures are made by functions called inside the loop, so a converter that fails is
    // reported under its own case. The functions refer to the local variables above, which must
    // stay unchanged until the loop is done.
    const Case cases[] = {
        {"PBM, raw", [&] { return pbm_raw(high); }, g.high},
        {"PBM, plain", [&] { return pbm_plain(high); }, g.high},
        {"PNG, 1 bit", [&] { return tool({"pnmtopng"}, pbm_raw(high)); }, g.high},
        {"PNG, 8-bit grey", [&] { return tool({"pnmtopng"}, pgm(high)); }, g.high},
        {"PNG, 16-bit grey", [&] { return tool({"pnmtopng"}, pgm(high, true)); }, g.high},
        {"PNG, palette", [&] { return tool({"pnmtopng"}, ppm(high)); }, g.high},
        {"PNG, colour off white", [&] { return tool({"pnmtopng"}, ppm(high, 1)); }, g.high},
        {"PNG, interlaced", [&] { return tool({"pnmtopng", "-interlace"}, pgm(high)); }, g.high},
        {"PNG, grey and alpha", [&] { return tool({"pamtopng"}, pam_alpha(high, alpha)); }, half_cleared},
        {"PNG, black made transparent by tRNS", [&] { return tool({"pnmtopng", "-transparent=black"}, pgm(high)); },
         Bytes(g.high.size(), 0)},
        {"GIF", [&] { return tool({"ppmtogif"}, ppm(high)); }, g.high},
        {"BMP", [&] { return tool({"ppmtobmp"}, ppm(high)); }, g.high},
        {"JPEG of a drawing", [&] { return tool({"pnmtojpeg", "-quality=95"}, pgm(drawn_grey)); }, drawn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Bytes picture = c.make();
        ASSERT_FALSE(picture.empty());
        fixture::write_file(dir / "pic", picture);  // the kind is told by the bytes
        // With -r h a 352 x 208 picture has one picture pixel for each graphic pixel, so no
        // scaling blurs the comparison and the expected bitmap must match bit for bit, even for
        // the JPEG, whose large shapes keep black and white far apart.
        harness::RunResult r = run_tools(dir, {"pack", "-q", "-r", "h", "-o", "P", "pic"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Bytes got = bitmap(read_packed(dir / "P"), 'H');
        EXPECT_EQ(got, c.want);
    }
}

// A JPEG of one 8 x 8 grey block, built here: its DC and AC tables, each
// of one code ('0', value 0: no difference, end of block), are defined
// only where a case says, and its scan names the tables it says. A scan
// that decodes with a table never defined must be refused (the decoder
// would read its table from memory it never set), and one that names
// such a table without decoding with it must read.
TEST(PackPictures, AJpegScanDecodesOnlyWithTablesItDefined)
{
    // The selectors byte names the scan's tables, DC in the high four bits and AC in the low four;
    // a table is defined with its class and number in the same layout. 0x12 thus names DC table 1
    // and AC table 2, which the definitions 0x01 and 0x12 supply.
    auto jpeg = [](bool progressive, std::vector<std::uint8_t> tables, std::uint8_t selectors,
                   std::vector<std::uint8_t> scan_end) {
        Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
        b.insert(b.end(), 64, 1);  // every quantiser 1
        Bytes frame = {0xFF, static_cast<std::uint8_t>(progressive ? 0xC2 : 0xC0), 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
        b.insert(b.end(), frame.begin(), frame.end());
        for (std::uint8_t t : tables) {  // class << 4 | number
            // The segment length of 20 counts itself (2), the table's class and number (1), the
            // sixteen counts of codes by length (16) and the one value (1). The first count is 1
            // and the other fifteen are 0, so the single code is one bit long.
            Bytes dht = {0xFF, 0xC4, 0, 20, t, 1};
            dht.insert(dht.end(), 15, 0);
            dht.push_back(0);
            b.insert(b.end(), dht.begin(), dht.end());
        }
        Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, selectors};
        sos.insert(sos.end(), scan_end.begin(), scan_end.end());
        b.insert(b.end(), sos.begin(), sos.end());
        // 0x3F begins with two 0 bits, which a sequential scan reads as the DC code and the end of
        // block; the 1 bits after them are padding. The last two bytes end the image.
        Bytes tail = {0x3F, 0xFF, 0xD9};
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The last three bytes of a scan header decide which tables are decoded with: coefficients 0
    // to 63 use both, 0 to 0 the DC table, 1 to 63 the AC table. A refinement of the DC value,
    // marked by the 0x10, reads plain bits and needs no table.
    const Bytes sequential = {0, 63, 0}, dc_first = {0, 0, 0}, dc_refine = {0, 0, 0x10}, ac = {1, 63, 0};
    struct Case {
        const char* what;
        Bytes jpeg;
        card::PictureStatus want;
    };
    const Case cases[] = {
        {"sequential, both tables", jpeg(false, {0x00, 0x10}, 0x00, sequential), card::PictureStatus::read},
        {"sequential, tables 1 and 2 defined and named", jpeg(false, {0x01, 0x12}, 0x12, sequential),
         card::PictureStatus::read},
        {"sequential, its AC table never defined", jpeg(false, {0x00, 0x10}, 0x01, sequential),
         card::PictureStatus::damaged},
        {"sequential, its DC table never defined", jpeg(false, {0x00, 0x10}, 0x10, sequential),
         card::PictureStatus::damaged},
        {"sequential, no AC table at all", jpeg(false, {0x00}, 0x00, sequential), card::PictureStatus::damaged},
        {"progressive first DC pass, no AC table", jpeg(true, {0x00}, 0x00, dc_first), card::PictureStatus::read},
        {"progressive first DC pass, its DC table never defined", jpeg(true, {0x00}, 0x10, dc_first),
         card::PictureStatus::damaged},
        {"progressive DC refinement, no table at all", jpeg(true, {}, 0x00, dc_refine), card::PictureStatus::read},
        {"progressive AC pass, no DC table", jpeg(true, {0x10}, 0x00, ac), card::PictureStatus::read},
        {"progressive AC pass, its AC table never defined", jpeg(true, {0x10}, 0x01, ac),
         card::PictureStatus::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card::Picture picture;
        card::PictureResult r = card::read_picture(c.jpeg.data(), c.jpeg.size(), picture);
        // The statuses are compared as integers so that a failure prints readable numbers, with
        // the decoder's own detail beside them.
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.want)) << r.detail;
        if (r.status == card::PictureStatus::read) {
            EXPECT_EQ(picture.width, 8u);
            EXPECT_EQ(picture.height, 8u);
            // The picture is released only after a successful read, which is the one case where
            // this test uses it.
            card::free_picture(picture);
        }
    }
}

// An animated GIF, made by Python's PIL from three frames of the high
// size: the first frame is the graphic.
TEST(PackPictures, AnAnimatedGifGivesItsFirstFrame)
{
    // The first Python on the path may be one of the user's own, without
    // PIL; Debian's python3-pil is in the system's Python.
    Bytes out;
    std::string python;
    // A candidate has to be executable and able to import PIL. Once one passes, the test for an
    // empty result keeps the later one from replacing it, so the Python on the path is preferred
    // to the system's.
    for (const std::string& candidate : {images::find_tool("python3"), std::string("/usr/bin/python3")})
        if (python.empty() && !candidate.empty() && ::access(candidate.c_str(), X_OK) == 0 &&
            images::run_tool({candidate, "-c", "import PIL.Image"}, out) == 0)
            python = candidate;
    if (python.empty()) {
        // On the build servers a missing library is a failure, so the test cannot silently stop
        // running there; on a developer's machine it is just skipped.
        if (harness::in_ci())
            FAIL() << "Python's PIL (python3-pil) is missing";
        GTEST_SKIP() << "Python's PIL (python3-pil) is missing";
    }
    // The script takes the three frames as raw grey bytes, one after the other, on standard input.
    // The size 352 x 208 is written into it and must agree with the frames built below.
    const char* const script = R"(
import io, sys
from PIL import Image
data = sys.stdin.buffer.read()
size = 352 * 208
frames = [Image.frombytes('L', (352, 208), data[k * size:(k + 1) * size]) for k in range(3)]
out = io.BytesIO()
frames[0].save(out, format='GIF', save_all=True, append_images=frames[1:], duration=100, loop=0)
sys.stdout.buffer.write(out.getvalue())
)";
    fixture::Graphic first = fixture::make_graphic("A", 11), third = fixture::make_graphic("C", 12);
    Bytes frames;
    // The middle frame is entirely black and the outer two come from different seeds, so taking
    // the wrong frame, or blending them, would give another bitmap.
    for (const Bytes& bm : {first.high, Bytes(first.high.size(), 0xFF), third.high}) {
        Grey g = grey_of(bm, 'H');
        frames.insert(frames.end(), g.v.begin(), g.v.end());
    }
    TempDir dir;
    ASSERT_EQ(images::run_tool({python, "-c", script}, out, frames), 0);
    // The signature is compared before packing, so that a script that wrote something else is not
    // mistaken for a fault in pack.
    ASSERT_EQ(Bytes(out.begin(), out.begin() + 6), text("GIF89a"));
    fixture::write_file(dir / "moving.gif", out);
    harness::RunResult r = run_tools(dir, {"pack", "-q", "-o", "P", "moving.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bitmap(read_packed(dir / "P"), 'H'), first.high);
}

// ---------------------------------------------------------------------------
// Fitting and making black and white.

struct Counts {
    // The firsts start above any real column or row and the lasts at 0, so the first black pixel
    // replaces them through min and max. A bitmap without ink keeps 9999 and 0; a check on the
    // edges then fails instead of passing by chance.
    std::size_t black = 0;
    unsigned first_black_column = 9999, last_black_column = 0;
    unsigned first_black_row = 9999, last_black_row = 0;
};

Counts count(const Bytes& bm, const card::Resolution& r)
{
    Counts c;
    for (unsigned y = 0; y < r.height; ++y)
        for (unsigned x = 0; x < r.width; ++x)
            if (bit(bm, r.width, x, y)) {
                ++c.black;
                c.first_black_column = std::min(c.first_black_column, x);
                c.last_black_column = std::max(c.last_black_column, x);
                c.first_black_row = std::min(c.first_black_row, y);
                c.last_black_row = std::max(c.last_black_row, y);
            }
    return c;
}

TEST(PackFit, ShapeThresholdAndDither)
{
    NEED_TOOLS("pnmtopng");
    // A square picture on a graphic of 61 x 88 micrometre pixels: at H the
    // graphic is 21.47 x 18.30 mm, so a square one 18.30 mm tall is 300
    // pixels wide, centred: columns 26 to 325.
    struct Case {
        const char* what;
        Grey picture;
        std::vector<std::string> options;
        std::function<void(const Counts& h, const Counts& l)> check;
        std::vector<std::string> converter = {"pnmtopng"};
    };
    const std::size_t h_pixels = 352 * 208, l_pixels = 88 * 52;
    // A flat grey needs 1 - grey / 255 of its pixels black: 128 gives 0.498, 64 gives 0.749 and
    // 191 gives 0.251, which are the shares expected under dither. A threshold makes black what
    // lies strictly below it, so grey 128 is black at 129 and white at 128.
    const Case cases[] = {
        {"contain: a black square, centred, its true shape kept", flat(100, 100, 0), {},
         [](const Counts& h, const Counts& l) {
             EXPECT_EQ(h.first_black_row, 0u);
             EXPECT_EQ(h.last_black_row, 207u);
             EXPECT_NEAR(h.first_black_column, 26, 1);
             EXPECT_NEAR(h.last_black_column, 325, 1);
             // At the low resolution the same square is 300 / 4 = 75 columns wide and fills the 52
             // rows, so 3900 pixels are black; the tolerance is two columns.
             EXPECT_NEAR(static_cast<double>(l.black), 75.0 * 52, 52 * 2);
         }},
        {"contain: a square of graphic pixels by its pHYs", flat(100, 100, 0), {},
         [](const Counts& h, const Counts&) {
             // 6.1 x 8.8 mm, made 18.30 mm tall: 12.69 mm, 208 pixels wide.
             EXPECT_EQ(h.first_black_row, 0u);
             EXPECT_EQ(h.last_black_row, 207u);
             // The density given to the converter is pixels per metre: 1000000 / 61 = 16393 across
             // and 1000000 / 88 = 11364 down, the shape of a high graphic pixel. The square then
             // scales to 208 columns, and (352 - 208) / 2 = 72 puts it at columns 72 to 279.
             EXPECT_NEAR(h.first_black_column, 72, 1);
             EXPECT_NEAR(h.last_black_column, 279, 1);
         },
         {"pnmtopng", "-size=16393 11364 1"}},
        {"contain: larger than the graphic", flat(3000, 3000, 0), {},
         [](const Counts& h, const Counts&) {
             // The columns are those of the 100 x 100 square: without a density in the file the
             // shape alone decides the place, and a picture larger than the graphic is reduced by
             // the same rule.
             EXPECT_NEAR(h.first_black_column, 26, 1);
             EXPECT_NEAR(h.last_black_column, 325, 1);
         }},
        {"cover: all black", flat(100, 100, 0), {"--fit", "cover"},
         [&](const Counts& h, const Counts& l) {
             EXPECT_EQ(h.black, h_pixels);
             EXPECT_EQ(l.black, l_pixels);
         }},
        {"stretch: all black", flat(7, 300, 0), {"--fit", "stretch"},
         [&](const Counts& h, const Counts&) { EXPECT_EQ(h.black, h_pixels); }},
        {"a wide picture is contained by its width", flat(400, 100, 0), {},
         [](const Counts& h, const Counts&) {
             // 21.47 mm wide, 5.37 mm tall: 61 rows, centred.
             EXPECT_EQ(h.first_black_column, 0u);
             EXPECT_EQ(h.last_black_column, 351u);
             // The height is a quarter of the width, 21.47 / 4 = 5.37 mm, which is 61 rows of 88
             // micrometres. The 147 rows left over are shared as 73.5 above and below, hence the
             // tolerance of one row.
             EXPECT_NEAR(h.first_black_row, 73, 1);
             EXPECT_NEAR(h.last_black_row, 134, 1);
         }},
        {"mid grey is dithered to about half black", flat(352, 208, 128), {"--fit", "cover"},
         [&](const Counts& h, const Counts&) { EXPECT_NEAR(static_cast<double>(h.black) / h_pixels, 0.5, 0.05); }},
        {"ordered dither too", flat(300, 300, 64), {"--dither", "ordered", "--fit", "cover"},
         [&](const Counts& h, const Counts&) { EXPECT_NEAR(static_cast<double>(h.black) / h_pixels, 0.75, 0.05); }},
        {"atkinson loses some of the error", flat(352, 208, 191), {"--dither", "atkinson", "--fit", "stretch"},
         [&](const Counts& h, const Counts&) { EXPECT_NEAR(static_cast<double>(h.black) / h_pixels, 0.25, 0.08); }},
        {"a threshold above the grey makes it black", flat(352, 208, 128), {"--threshold", "129"},
         [&](const Counts& h, const Counts&) { EXPECT_EQ(h.black, h_pixels); }},
        {"a threshold at the grey leaves it white", flat(352, 208, 128), {"--threshold", "128"},
         [&](const Counts& h, const Counts&) { EXPECT_EQ(h.black, 0u); }},
        {"no dither: Otsu's threshold of one grey", flat(352, 208, 128), {"--dither", "none"},
         [&](const Counts& h, const Counts&) { EXPECT_TRUE(h.black == 0 || h.black == h_pixels); }},
        {"invert", flat(352, 208, 128), {"--threshold", "129", "--invert"},
         [&](const Counts& h, const Counts&) { EXPECT_EQ(h.black, 0u); }},
        {"invert of white", flat(50, 50, 255), {"--invert", "--fit", "cover"},
         [&](const Counts& h, const Counts&) { EXPECT_EQ(h.black, h_pixels); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fixture::write_file(dir / "pic.png", tool(c.converter, pgm(c.picture)));
        std::vector<std::string> args = {"pack", "-q", "-o", "P"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("pic.png");
        harness::RunResult r = run_tools(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        Packed p = read_packed(dir / "P");
        // No case gives -r, so pack has to make all three resolutions from the one picture, and
        // the check can look at high and low together.
        EXPECT_EQ(p.facts.flags, 7);
        c.check(count(bitmap(p, 'H'), resolution('H')), count(bitmap(p, 'L'), resolution('L')));
    }
}

TEST(PackFit, LineArtIsThresholdedAtEachGraphicPixel)
{
    // A line drawing at twice the high size, in grey values a little off
    // black and white: auto thresholds it, so each 2 x 2 block gives its
    // graphic pixel back.
    Bytes drawn = drawing('H');
    Grey g = grey_of(drawn, 'H', 2, 2);
    // The greys stay between 10 and 16 for black and between 246 and 250 for white. They vary from
    // pixel to pixel, so the picture is not pure black and white and cannot be read block by
    // block, yet the two groups are far enough apart to count as line art.
    for (std::size_t i = 0; i < g.v.size(); ++i)
        g.v[i] = static_cast<std::uint8_t>(g.v[i] == 0 ? 10 + i % 7 : 250 - i % 5);
    TempDir dir;
    NEED_TOOLS("pnmtopng");
    fixture::write_file(dir / "pic.png", tool({"pnmtopng"}, pgm(g)));
    harness::RunResult r = run_tools(dir, {"pack", "-q", "-r", "h", "-o", "P", "pic.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bitmap(read_packed(dir / "P"), 'H'), drawn);
}

// Serpentine Floyd-Steinberg, written out here: a picture at the high
// size, stretched, gives each graphic pixel its own grey value.
// Serpentine Floyd-Steinberg of grey values (0 black to 1 white), w x h.
Bytes floyd_steinberg(std::vector<double> v, int w, int h)
{
    // The values are taken by copy because the spreading of errors changes them in place. The
    // width must be a multiple of 8, as rows take w / 8 bytes.
    Bytes bm(static_cast<std::size_t>(w / 8 * h), 0);
    // Error that would fall beside the picture or below its last row is dropped, not given to
    // another pixel. An index taken without this check would land in the neighbouring row.
    auto add = [&](int x, int y, double e) {
        if (x >= 0 && x < w && y < h)
            v[static_cast<std::size_t>(y * w + x)] += e;
    };
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            // Even rows run from left to right and odd rows back. The direction also mirrors the
            // weights, so "ahead" means the pixel not yet visited in either case.
            int dir = y % 2 == 0 ? 1 : -1;
            int x = dir == 1 ? i : w - 1 - i;
            double old = v[static_cast<std::size_t>(y * w + x)];
            // A value of exactly 0.5 turns white. The error is what was there less what was put
            // there: 0.3 turns black and passes on 0.3, of which 7/16, or 0.13125, goes to the
            // pixel ahead; 0.7 turns white and passes on -0.3. The four weights add up to 16/16,
            // so inside the picture no error is lost.
            bool black = old < 0.5;
            double e = old - (black ? 0 : 1);
            add(x + dir, y, e * 7 / 16);
            add(x - dir, y + 1, e * 3 / 16);
            add(x, y + 1, e * 5 / 16);
            add(x + dir, y + 1, e * 1 / 16);
            if (black)
                bm[static_cast<std::size_t>(y * (w / 8) + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    return bm;
}

// Written out here: a picture at the high size, stretched, gives each
// graphic pixel its own grey value.
Bytes floyd_steinberg(const Grey& g)
{
    std::vector<double> v;
    // In exact arithmetic this is x / 255, but in doubles the two subtractions can change the last
    // bits. The result is compared bit by bit with the program's, and a pixel close to 0.5 could
    // tip over, so the expression should not be simplified.
    for (std::uint8_t x : g.v)
        v.push_back(1 - (1 - x / 255.0));
    // The size is fixed, so the picture given must be 352 x 208.
    return floyd_steinberg(v, 352, 208);
}

TEST(PackFit, PhotosAreDitheredSerpentine)
{
    NEED_TOOLS("pnmtopng");
    Grey ramp{352, 208, {}};
    // The grey rises from 0 to 255 across a row and by one more every four rows, wrapping at 256:
    // at x = 351 and y = 4 it is 255 + 1, which becomes 0. The picture thus has many greys as well
    // as hard edges, and auto has to take it for a photo.
    for (unsigned y = 0; y < 208; ++y)
        for (unsigned x = 0; x < 352; ++x)
            ramp.v.push_back(static_cast<std::uint8_t>((x * 255 / 351 + y / 4) % 256));
    TempDir dir;
    fixture::write_file(dir / "photo.png", tool({"pnmtopng"}, pgm(ramp)));
    harness::RunResult r = run_tools(dir, {"pack", "-q", "-r", "h", "--fit", "stretch", "-o", "P", "photo.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bitmap(read_packed(dir / "P"), 'H'), floyd_steinberg(ramp));
}

// A black-and-white picture whose pixels are whole blocks of graphic
// pixels, or graphic pixels whole blocks of its pixels (2, 4 or 8 each
// way), read exactly at one resolution or not: each graphic pixel of the
// others is the share of ink of the picture pixels under it, 1 - share its
// grey value, made black where that is at most 1/2, or dithered.
TEST(PackFit, WholeBlocksGiveEachGraphicPixelItsShareOfInk)
{
    // The pictures come from a small generator with a fixed seed, so each run tests the same ones.
    // The seed is shared by all calls of noise, which means that adding or reordering calls
    // changes the later pictures.
    std::uint32_t seed = 12345;
    auto noise = [&](unsigned w, unsigned h, unsigned block) {
        // Blocks of `block` x `block` pixels, black or white at random,
        // with a few single pixels flipped so that no reading is exact.
        Grey g{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
        // There is one cell more than needed in each direction, so a size that is no multiple of
        // the block would still find its last, partial cell.
        std::vector<std::uint8_t> cells(std::size_t{w / block + 1} * (h / block + 1));
        for (std::uint8_t& c : cells) {
            seed = seed * 1103515245u + 12345u;
            // About one cell in three is black. The high bits are used, as the low bits of such a
            // generator repeat after short periods.
            c = (seed >> 16) % 3 == 0 ? 0 : 255;
        }
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                g.v[std::size_t{y} * w + x] = cells[std::size_t{y / block} * (w / block + 1) + x / block];
        return g;
    };
    Grey flipped = noise(704, 416, 1);
    // The step of 997 scatters the flipped pixels over rows and columns, which breaks up blocks
    // all over the picture while changing few pixels.
    for (std::size_t i = 0; i < flipped.v.size(); i += 997)
        flipped.v[i] = static_cast<std::uint8_t>(255 - flipped.v[i]);
    struct Picture {
        const char* what;
        Grey grey;
        char exact;  // the resolution it is read at block by block, whatever the tone
    };
    const Picture pictures[] = {
        {"H, read exactly", noise(352, 208, 1), 'H'},
        {"L, read exactly", noise(88, 52, 1), 'L'},
        {"M in blocks of 2 x 2 at the high size, read exactly at H", noise(352, 208, 2), 'H'},
        {"H at 2 x 2, read at no resolution", flipped, 0},
    };
    struct Tone {
        std::vector<std::string> options;
        int ink_of_black, ink_of_white;  // the share of ink of each value
        char how;                        // t: at most 1/2 black; f: Floyd-Steinberg; o: ordered
        bool invert;
    };
    // A threshold of 0 lies above no grey, so even black gives no ink; 256 lies above every grey,
    // so white gives ink as well. That is why these rows carry 0, 0 and 1, 1, and why the inverted
    // one expects blank bitmaps wherever the picture is not read exactly.
    const Tone tones[] = {
        {{}, 1, 0, 't', false},
        {{"--fit", "cover"}, 1, 0, 't', false},
        {{"--fit", "stretch", "--invert"}, 1, 0, 't', true},
        {{"--threshold", "0"}, 0, 0, 't', false},
        {{"--threshold", "256"}, 1, 1, 't', false},
        {{"--threshold", "256", "--invert"}, 1, 1, 't', true},
        {{"--dither", "floyd"}, 1, 0, 'f', false},
        {{"--dither", "ordered"}, 1, 0, 'o', false},
    };
    // The matrix is repeated over the bitmap by the remainders of x and y by 8. Its entries are
    // compared as (entry + 0.5) / 64: a grey of 0.5 is black where the entry is 32 or more, which
    // is half the places.
    static const unsigned bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
    };
    for (const Picture& pic : pictures) {
        TempDir dir;
        fixture::write_file(dir / "pic.pbm", pbm_raw(pic.grey));
        for (const Tone& tone : tones) {
            std::string what = pic.what;
            for (const std::string& o : tone.options)
                what += " " + o;
            SCOPED_TRACE(what);
            // The folder and the base name stay the same for all tones of a picture, so each run
            // has to replace the library of the one before.
            std::vector<std::string> args = {"pack", "-q", "--overwrite", "-o", "P"};
            args.insert(args.end(), tone.options.begin(), tone.options.end());
            args.push_back("pic.pbm");
            harness::RunResult r = run_tools(dir, args);
            ASSERT_EQ(r.status, 0) << r.err;
            Packed p = read_packed(dir / "P");
            for (char letter : {'L', 'M', 'H'}) {
                const card::Resolution& res = resolution(letter);
                std::vector<double> grey;
                for (unsigned y = 0; y < res.height; ++y)
                    for (unsigned x = 0; x < res.width; ++x) {
                        // The picture pixels under graphic pixel (x, y).
                        unsigned k = pic.grey.width >= res.width ? pic.grey.width / res.width : 1;
                        // At most one of k and up is more than 1. A 704-wide picture gives k = 704
                        // / 88 = 8 at L and 2 at H; an 88-wide one gives up = 352 / 88 = 4 at H,
                        // where four graphic pixels in a row look at one picture pixel.
                        unsigned up = pic.grey.width < res.width ? res.width / pic.grey.width : 1;
                        int inked = 0;
                        for (unsigned dy = 0; dy < k; ++dy)
                            for (unsigned dx = 0; dx < k; ++dx) {
                                // With k = 4, graphic pixel (3, 1) covers picture columns 12 to 15
                                // and rows 4 to 7. With up = 4, graphic columns 4 to 7 all read
                                // picture column 1.
                                std::uint8_t v = pic.grey.v[std::size_t{y / up * k + dy} * pic.grey.width +
                                                            x / up * k + dx];
                                inked += v == 0 ? tone.ink_of_black : tone.ink_of_white;
                            }
                        // If 4 of 16 picture pixels are ink, the grey is 1 - 4 / 16 = 0.75. The
                        // share is a fraction with a power of two below, so doubles hold it
                        // exactly and the comparison with 1/2 is reliable.
                        grey.push_back(1 - double(inked) / (k * k));
                    }
                Bytes want(card::bitmap_size(res), 0);
                if (tone.how == 'f') {
                    want = floyd_steinberg(grey, res.width, res.height);
                } else {
                    for (unsigned y = 0; y < res.height; ++y)
                        for (unsigned x = 0; x < res.width; ++x) {
                            double v = grey[std::size_t{y} * res.width + x];
                            // Exactly half ink counts as black under the plain threshold, whereas
                            // the error diffusion above turns 0.5 white; the two limits must not
                            // be made alike.
                            bool black = tone.how == 'o' ? v < (bayer[y % 8][x % 8] + 0.5) / 64 : v <= 0.5;
                            if (black)
                                want[y * res.bytes_per_row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                        }
                }
                // Where the picture is read exactly, the tone options do not count: even with a
                // threshold of 0 or a dither the bitmap is the picture itself. A picture read at
                // no resolution has 0 here, which matches no letter.
                if (letter == pic.exact) {
                    std::fill(want.begin(), want.end(), 0);
                    for (unsigned y = 0; y < res.height; ++y)
                        for (unsigned x = 0; x < res.width; ++x)
                            if (pic.grey.v[std::size_t{y} * res.width + x] == 0)
                                want[y * res.bytes_per_row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
                // Inverting comes last and applies to the exact reading too, so the expected
                // bitmap is turned over as a whole after either way of building it.
                if (tone.invert)
                    for (std::uint8_t& b : want)
                        b = static_cast<std::uint8_t>(~b);
                EXPECT_EQ(bitmap(p, letter), want) << letter;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Names, order and output.

TEST(PackNames, FromFileNamesOrANamesFileWithWarnings)
{
    fixture::Graphic g = fixture::make_graphic("G", 3);
    // The files all hold the same good picture, so the cases differ in names and order alone and a
    // warning can only be about a name.
    Bytes pic = pbm_raw(grey_of(g.high, 'H'));
    struct Case {
        const char* what;
        std::vector<std::string> files;    // made in the folder, in this order
        std::vector<std::string> args;     // pack's arguments after -o P
        std::string names_file;            // written as names.txt when not empty
        std::vector<std::string> records;  // the names file's records, their first 8 bytes
        std::string err;
    };
    // The names files also cover line endings: the first has "\r\n" after one name, which must not
    // become part of it, and another has no newline after its last name, which must still count.
    // In the folder case notes.txt is left out because of its extension, without a warning.
    const Case cases[] = {
        {"pictures in the order given", {"b.pbm", "a.pbm"}, {"b.pbm", "a.pbm"}, "", {"b       ", "a       "}, ""},
        {"a folder in name order", {"in/b.pbm", "in/a.pbm", "in/notes.txt"}, {"in"}, "", {"a       ", "b       "}, ""},
        {"a long name is cut", {"A very long name.pbm"}, {"A very long name.pbm"}, "", {"A very l"},
         "cardtools: A very long name.pbm: warning: the name \"A very long name\" is stored as \"A very l\" "
         "(at most 8 bytes of printable ASCII)\n"},
        {"a name beyond ASCII is replaced", {"Caf\xc3\xa9.pbm"}, {"Caf\xc3\xa9.pbm"}, "", {"Caf_    "},
         "cardtools: Caf\xc3\xa9.pbm: warning: the name \"Caf\xc3\xa9\" is stored as \"Caf_\" "
         "(at most 8 bytes of printable ASCII)\n"},
        {"a name of 40 bytes from a names file", {"x.pbm", "y.pbm"}, {"--names", "names.txt", "x.pbm", "y.pbm"},
         std::string(40, 'N') + "\r\nSAME\n", {"NNNNNNNN", "SAME    "},
         "cardtools: x.pbm: warning: the name \"" + std::string(40, 'N') + "\" is stored as \"NNNNNNNN\" "
         "(at most 8 bytes of printable ASCII)\n"},
        {"duplicates are allowed", {"x.pbm", "y.pbm"}, {"--names", "names.txt", "x.pbm", "y.pbm"}, "SAME\nSAME",
         {"SAME    ", "SAME    "}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The folder is made for every case, since the files of some go into it; elsewhere it
        // stays empty and is not named on the command line.
        fs::create_directories(dir / "in");
        for (const std::string& f : c.files)
            fixture::write_file(dir / f, pic);
        if (!c.names_file.empty())
            fixture::write_file(dir / "names.txt", text(c.names_file));
        std::vector<std::string> args = {"pack", "-q", "-r", "h", "-o", "P"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        harness::RunResult r = run_tools(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        // The names file is compared whole, so a record too many, a missing one or wrong padding
        // after the eighth byte is noticed as well as a wrong name.
        Bytes names = fixture::read_file(dir / "P.pnm");
        Bytes want;
        for (const std::string& rec : c.records) {
            Bytes one = fixture::name_record(rec);
            want.insert(want.end(), one.begin(), one.end());
        }
        EXPECT_EQ(names, want);
    }
}

TEST(PackOutput, OverwriteDryRunAndPog)
{
    fixture::Graphic g = fixture::make_graphic("G", 3);
    Bytes pic = pbm_raw(grey_of(g.high, 'H'));
    {
        TempDir dir;
        fixture::write_file(dir / "g.pbm", pic);
        // A dry run names both files it would write, one a line, and the tree afterwards shows
        // that it wrote neither.
        harness::RunResult r = run_tools(dir, {"pack", "-n", "-o", "P", "g.pbm"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "P.png\nP.pnm\n");
        EXPECT_EQ(tree(dir.path).size(), 1u);  // g.pbm alone
    }
    {
        // A control byte in the base name reaches the terminal escaped; the
        // files bear the name as given.
        TempDir dir;
        fixture::write_file(dir / "g.pbm", pic);
        harness::RunResult r = run_tools(dir, {"pack", "-o", "P\x1b[2J", "g.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "P\\x1b[2J.png, P\\x1b[2J.pnm: 1 graphic, resolutions l m h\n");
        EXPECT_TRUE(fs::exists(dir / "P\x1b[2J.png"));
        // The dry run prints its names by another form of message, so the escaping is checked
        // there as well.
        r = run_tools(dir, {"pack", "-n", "-o", "Q\x07", "g.pbm"});
        EXPECT_EQ(r.out, "Q\\x07.png\nQ\\x07.pnm\n");
    }
    {
        TempDir dir;
        fixture::write_file(dir / "g.pbm", pic);
        harness::RunResult r = run_tools(dir, {"pack", "--ext", "pog", "-o", "P", "g.pbm"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "P.pog, P.pnm: 1 graphic, resolutions l m h\n");
        EXPECT_TRUE(fs::exists(dir / "P.pog"));
        // P.pog is still there from the run before, and P.pnm now has contents that can be
        // recognised. The refusal names the .pog, and the "old" found afterwards shows that the
        // second file was not written before the first was checked.
        fixture::write_file(dir / "P.pnm", text("old"));
        r = run_tools(dir, {"pack", "--ext", "pog", "-q", "-o", "P", "g.pbm"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "cardtools: P.pog: already exists; not overwritten (--overwrite replaces it); nothing written\n");
        EXPECT_EQ(fixture::read_file(dir / "P.pnm"), text("old"));
        r = run_tools(dir, {"pack", "--ext", "pog", "-q", "--overwrite", "-o", "P", "g.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fixture::read_file(dir / "P.pnm"), fixture::name_record("g"));
        EXPECT_EQ(tree(dir.path).size(), 3u);  // no temporary file left
    }
}

// ---------------------------------------------------------------------------
// Bad input: a clear message, status 1, and nothing written.

std::uint32_t crc32(const Bytes& b, std::size_t from, std::size_t n)
{
    // This is the checksum that PNG chunks carry, taken bit by bit. When the lowest bit is 1, 0u -
    // 1u has all bits set and lets the constant through; when it is 0 the mask is 0. The range
    // must lie within the bytes given.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + n; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header claims 100000 x 100000 pixels, and a few bytes of
// data after it.
Bytes lying_png()
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width and height are written with the highest byte first: 100000 becomes 00 01 86 A0.
    for (std::uint32_t v : {100000u, 100000u})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(v >> s));
    b.insert(b.end(), {1, 0, 0, 0, 0});
    // A chunk's checksum covers its type and data, not its length: 4 + 13 = 17 bytes from offset
    // 12. It has to be right, so that the picture is refused for the size it claims and not for a
    // damaged header.
    std::uint32_t crc = crc32(b, 12, 17);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(crc >> s));
    b.insert(b.end(), {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0});
    return b;
}

// SVG files that are not export's: the message names the offset of the
// first byte that differs from what export writes.
const char other_svg[] = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";

// The offset counts from 0. The XML declaration at the start of other_svg shares its "<" with the
// "<svg" of an exported file, so the first difference is at offset 1.
std::string svg_fault(const std::string& file, std::size_t at)
{
    return "cardtools: " + file + ": not an SVG file as cardtools export writes it (it differs at offset " +
           std::to_string(at) + "); no other SVG is read\ncardtools: P.png: nothing written\n";
}

// An SVG laid out as export writes one at L, with the path data given
// (its last 11 bytes are those after the path data).
std::string low_svg(const std::string& path)
{
    // The height follows from the print width and the graphic's true shape: 50 * 18.304 / 21.472 =
    // 42.623. Because the bytes after the path data are always the same 11, low_svg("").size() -
    // 11 is the offset at which the path data begins.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50mm\" height=\"42.623mm\" viewBox=\"0 0 88 52\" "
           "preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n<path fill=\"#000\" d=\"" +
           path + "\"/>\n</svg>\n";
}

TEST(PackBadInput, EachIsNamedAndNothingIsWritten)
{
    NEED_TOOLS("pnmtopng");
    fixture::Graphic g = fixture::make_graphic("G", 3);
    Bytes good_png = tool({"pnmtopng"}, pbm_raw(grey_of(g.high, 'H')));
    Bytes good = pbm_raw(grey_of(g.high, 'H'));
    // The two limits are separate: a picture of 16384 x 16384 keeps to the first but has 268435456
    // pixels, twice what the second allows.
    const std::string too_large = "too large: a picture may be at most 16384 pixels each way and 134217728 in all";
    // An SVG that export writes of a graphic at H, moved out of the way.
    auto exported_svg = [&](const TempDir& d) {
        // The library holds the high resolution alone, and its files are removed again once the
        // SVG text has been read, so that the folder is left as it was before the call.
        fixture::write_library(d / "LIB", fixture::make_library({g}, 4));
        EXPECT_EQ(run_tools(d, {"export", "-q", "-f", "svg", "-o", "svg", "LIB"}).status, 0);
        std::string svg;
        for (std::uint8_t b : fixture::read_file(d / "svg/LIB/G.svg"))
            svg += static_cast<char>(b);
        fs::remove_all(d / "svg");
        fs::remove(d / "LIB.png");
        fs::remove(d / "LIB.pnm");
        return svg;
    };
    // The text is needed before the table is built, because an expected offset is looked up in it.
    // The cases export the same graphic again in their own folders and rely on getting the same
    // text.
    std::string exported_svg_text;
    {
        TempDir d;
        exported_svg_text = exported_svg(d);
    }
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;  // besides good.pbm
        std::vector<std::string> args;             // after pack -o P
        std::string err;
    };
    const Case cases[] = {
        {"a cut PNG",
         [&](const TempDir& d) { fixture::write_file(d / "cut.png", Bytes(good_png.begin(), good_png.begin() + 60)); },
         {"good.pbm", "cut.png"}, "cardtools: cut.png: cannot read the picture: "},
        {"an empty file", [](const TempDir& d) { fixture::write_file(d / "empty.png", {}); }, {"empty.png", "good.pbm"},
         "cardtools: empty.png: an empty file, not a picture\ncardtools: P.png: nothing written\n"},
        {"a header that claims 100000 x 100000", [](const TempDir& d) { fixture::write_file(d / "big.png", lying_png()); },
         {"big.png"}, "cardtools: big.png: " + too_large + "\ncardtools: P.png: nothing written\n"},
        {"a PBM that claims as much",
         [](const TempDir& d) { fixture::write_file(d / "big.pbm", text("P4\n100000 100000\n\xff\xff")); },
         {"big.pbm"}, "cardtools: big.pbm: " + too_large + "\ncardtools: P.png: nothing written\n"},
        {"a cut PBM", [&](const TempDir& d) { fixture::write_file(d / "cut.pbm", Bytes(good.begin(), good.end() - 1)); },
         {"cut.pbm"}, "cardtools: cut.pbm: cannot read the picture: the PBM ends inside its pixels\ncardtools: P.png: nothing written\n"},
        {"not a picture", [](const TempDir& d) { fixture::write_file(d / "notes.png", text("hello")); }, {"notes.png"},
         "cardtools: notes.png: not a picture cardtools reads (PNG, JPEG, GIF, BMP, PBM, IMG, or SVG as export writes it)\ncardtools: P.png: nothing written\n"},
        {"a picture that is a folder", [](const TempDir& d) { fs::create_directories(d / "dir.png"); },
         {"good.pbm", "dir.png"}, "cardtools: dir.png: cannot read: not a regular file\ncardtools: P.png: nothing written\n"},
        {"a picture that is a FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "fifo.png").c_str(), 0600), 0); },
         {"fifo.png"}, "cardtools: fifo.png: cannot read: not a regular file\ncardtools: P.png: nothing written\n"},
        {"a FIFO in a folder", [](const TempDir& d) {
             fs::create_directories(d / "in");
             fixture::write_file(d / "in/a.pbm", pbm_raw(flat(88, 52, 0)));
             // The FIFO has no writer, so a program that opened it and waited for data would never
             // return. The good a.pbm sorts before it, which shows that a picture already accepted
             // does not lead to a library being written.
             ASSERT_EQ(::mkfifo((d / "in/b.png").c_str(), 0600), 0);
         },
         {"in"}, "cardtools: in/b.png: cannot read: not a regular file\ncardtools: P.png: nothing written\n"},
        {"a missing picture", [](const TempDir&) {}, {"nothing.png"}, "cardtools: nothing.png: cannot read: "},
        {"201 pictures", [&](const TempDir& d) {
             fs::create_directories(d / "many");
             // Numbers from 1000 to 1200 give 201 names of equal length, one more than a library
             // may hold.
             for (int i = 0; i < 201; ++i)
                 fixture::write_file(d / ("many/" + std::to_string(1000 + i) + ".pbm"), good);
         },
         {"many"}, "cardtools: 201 pictures: a library holds at most 200 graphics; nothing written\n"},
        {"a file in the way", [](const TempDir& d) { fixture::write_file(d / "P.pnm", text("mine")); }, {"good.pbm"},
         "cardtools: P.pnm: already exists; not overwritten (--overwrite replaces it); nothing written\n"},
        {"a folder in the way", [](const TempDir& d) { fs::create_directories(d / "P.png"); }, {"good.pbm"},
         "cardtools: P.png: already exists; not overwritten (--overwrite replaces it); nothing written\n"},
        {"a names file of too few names", [](const TempDir& d) { fixture::write_file(d / "n.txt", text("ONE\n")); },
         {"--names", "n.txt", "good.pbm", "good.pbm"}, "cardtools: n.txt: 1 name for 2 pictures\n"},
        {"an SVG of another kind", [](const TempDir& d) { fixture::write_file(d / "x.svg", text(other_svg)); },
         {"x.svg"}, svg_fault("x.svg", 1)},
        {"an exported SVG edited", [&](const TempDir& d) {
             std::string svg = exported_svg(d);
             std::size_t at = svg.find("crispEdges");
             // The offset expected is that of the word itself, since "auto" and "crispEdges"
             // differ in their first letter.
             fixture::write_file(d / "x.svg", text(svg.replace(at, 10, "auto")));
         },
         {"x.svg"}, svg_fault("x.svg", exported_svg_text.find("crispEdges"))},
        {"an exported SVG cut short", [&](const TempDir& d) {
             // The file is a true beginning of an exported one, so it differs first where it ends,
             // at offset 300.
             fixture::write_file(d / "x.svg", text(exported_svg(d).substr(0, 300)));
         },
         {"x.svg"}, svg_fault("x.svg", 300)},
        {"an SVG whose path leaves its viewBox", [](const TempDir& d) {
             // The first polygon is good; the second starts at column 80 and goes 9 to the right,
             // to 89 in a box 88 wide. The fault is placed at the "h" that crosses the edge, just
             // after "M80 3".
             fixture::write_file(d / "x.svg", text(low_svg("M0 0h2v1h-2zM80 3h9v1h-9z")));
         },
         {"x.svg"}, svg_fault("x.svg", low_svg("").size() - 11 + std::string("M0 0h2v1h-2zM80 3").size())},
        {"an SVG whose polygon closes on a slant", [](const TempDir& d) {
             // After "M0 0h2v1" the pen is at (2, 1), so closing the polygon would draw a slanting
             // line back to (0, 0). The offset is that of the "z".
             fixture::write_file(d / "x.svg", text(low_svg("M0 0h2v1z")));
         },
         {"x.svg"}, svg_fault("x.svg", low_svg("").size() - 11 + std::string("M0 0h2v1").size())},
        {"an SVG of no pixels", [](const TempDir& d) {
             // The width of the viewBox becomes 0, and the offset is that of the 0 put in the
             // place of "88".
             std::string svg = low_svg("");
             fixture::write_file(d / "x.svg", text(svg.replace(svg.find("0 0 88 52"), 9, "0 0 0 52")));
         },
         {"x.svg"}, svg_fault("x.svg", low_svg("").find("88 52"))},
        {"a bad manifest", [](const TempDir& d) {
             fs::create_directories(d / "in");
             // The record is valid hex but one byte long, where a name record has 16.
             fixture::write_file(d / "in/library.json", text("{\"graphics\": [{\"record\": \"00\"}]}"));
         },
         {"in"}, "cardtools: in/library.json: not a manifest: graphic 1: \"record\" is not 16 bytes in hex\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fixture::write_file(dir / "good.pbm", good);
        c.make(dir);
        // The tree is recorded after the case has made its files, so comparing it at the end shows
        // that pack neither left a file behind nor changed one that was in the way.
        auto before = tree(dir.path);
        std::vector<std::string> args = {"pack", "-o", "P"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        harness::RunResult r = run_tools(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // A message that ends in the system's or stb_image's own wording
        // is compared up to it.
        const std::string done = "cardtools: P.png: nothing written\n";
        // An expected message that ends in a newline is complete and compared whole; one without
        // is a beginning, whose rest comes from elsewhere.
        if (c.err.back() == '\n') {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            // Without this check a message shorter than the closing line would make the
            // subtraction below wrap round, and substr would throw.
            ASSERT_GE(r.err.size(), done.size());
            EXPECT_EQ(r.err.substr(r.err.size() - done.size()), done);
        }
        EXPECT_EQ(tree(dir.path), before);
    }
}

// ---------------------------------------------------------------------------
// The same bytes on every platform: under Wine, the test's program is the
// Windows build, and the Linux build it is compared with is run directly.

TEST(PackPlatforms, TheSameBytesAsTheLinuxBuild)
{
    NEED_TOOLS("pnmtopng", "pnmtojpeg");
    TempDir dir;
    fixture::Graphic g = fixture::make_graphic("G", 21);
    fs::create_directories(dir / "in");
    // The pictures take different ways through pack: high pixels in blocks of 2 x 3, a grey ramp
    // that is scaled and dithered, a JPEG, and a plain PBM of an odd shape. Scaling and dithering
    // use arithmetic whose rounding could differ between builds, which is what the byte comparison
    // would show.
    fixture::write_file(dir / "in/a.png", tool({"pnmtopng"}, pbm_raw(grey_of(g.high, 'H', 2, 3))));
    Grey ramp{300, 200, {}};
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 300; ++x)
            ramp.v.push_back(static_cast<std::uint8_t>((x * 255 / 299 + y) % 256));
    fixture::write_file(dir / "in/b.png", tool({"pnmtopng"}, pgm(ramp)));
    fixture::write_file(dir / "in/c.jpg", tool({"pnmtojpeg"}, pgm(grey_of(drawing('M'), 'M', 3, 3))));
    fixture::write_file(dir / "in/d.pbm", pbm_plain(flat(40, 90, 0)));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--fit", "cover", "--dither", "atkinson"}, {"--dither", "ordered", "--invert"}}) {
        std::vector<std::string> args = {"pack", "-q", "--overwrite", "-o", "P"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("in");
        harness::RunResult r = run_tools(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes data = fixture::read_file(dir / "P.png"), names = fixture::read_file(dir / "P.pnm");
        std::vector<std::string> linux_args = {cardtools};
        linux_args.insert(linux_args.end(), args.begin() + 0, args.end());
        // Behind the program's path the arguments are "pack", "-q", "--overwrite", "-o" and "P",
        // so index 5 is the output name; inserting an argument before it means changing this
        // number. Output and input are replaced by paths under the temporary folder, because this
        // call is not given a folder to run in.
        linux_args[5] = dir / "L";
        linux_args.back() = dir / "in";
        Bytes ignored;
        ASSERT_EQ(images::run_tool(linux_args, ignored), 0);
        // The output goes to L beside P, so both libraries exist at once and can be compared, data
        // and names, for each set of options.
        EXPECT_EQ(data, fixture::read_file(dir / "L.png"));
        EXPECT_EQ(names, fixture::read_file(dir / "L.pnm"));
    }
}

}  // namespace

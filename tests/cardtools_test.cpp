// cardtools end to end: the built program on libraries made by the fixture
// writer, in fresh temporary folders. Standard output and standard error
// are compared byte for byte, and every file in the folder afterwards:
// inputs byte for byte, PNGs read back by pngtopnm, SVGs drawn by
// rsvg-convert, PBMs parsed here, all against the fixture's own bitmaps,
// and IMG files against what cardlux writes.
#include "fixture.h"
#include "harness.h"
#include "images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using harness::TempDir;

const std::string cardtools = CARDTOOLS_PATH;

harness::RunResult run_tools(const TempDir& dir, const std::vector<std::string>& args)
{
    return harness::run(dir.path, cardtools, args);
}

struct ResolutionInfo {
    unsigned width, height;
};

ResolutionInfo info(char letter)
{
    return letter == 'L' ? ResolutionInfo{88, 52} : letter == 'M' ? ResolutionInfo{176, 104} : ResolutionInfo{352, 208};
}

// What a file in the folder must be.
struct Expect {
    enum Kind { bytes, png, svg, pbm, present } kind = bytes;
    Bytes content;              // bytes: the file; png/svg/pbm: the bitmap
    char letter = 'H';
    unsigned across = 2, down = 3;
};

using Tree = std::map<std::string, Expect>;

Expect exact(const Bytes& b) { return Expect{Expect::bytes, b}; }
Expect present() { return Expect{Expect::present, {}}; }
Expect picture(Expect::Kind k, const fixture::Graphic& g, char letter, unsigned across = 2, unsigned down = 3)
{
    return Expect{k, bitmap(g, letter), letter, across, down};
}

// Every regular file under `dir`, by its path relative to it; links and
// folders as markers.
std::map<std::string, std::string> listing(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), dir).generic_string();
        if (it->is_symlink())
            out[rel] = "<link>";
        else if (it->is_regular_file())
            out[rel] = "<file>";
    }
    return out;
}

// Compares the whole folder with `want`: the same files, each as expected.
void expect_tree(const TempDir& dir, const Tree& want)
{
    auto have = listing(dir.path);
    for (const auto& [path, kind] : have)
        if (!want.count(path))
            ADD_FAILURE() << "unexpected " << kind << " " << path;
    for (const auto& [path, e] : want) {
        SCOPED_TRACE(path);
        if (!have.count(path)) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        std::string full = dir / path;
        ResolutionInfo r = info(e.letter);
        switch (e.kind) {
        case Expect::bytes:
            EXPECT_EQ(fixture::read_file(full), e.content);
            break;
        case Expect::png:
            EXPECT_EQ(images::grid_difference(images::expected_grid(e.content, r.width, r.height, e.across, e.down),
                                              images::png_grid(full)),
                      "");
            break;
        case Expect::svg: {
            images::Grid want_grid = images::expected_grid(e.content, r.width, r.height, e.across, e.down);
            EXPECT_EQ(images::grid_difference(want_grid, images::svg_grid(full, want_grid.width, want_grid.height)),
                      "");
            break;
        }
        case Expect::pbm:
            EXPECT_EQ(images::grid_difference(images::expected_grid(e.content, r.width, r.height, e.across, e.down),
                                              images::parse_pnm(fixture::read_file(full))),
                      "");
            break;
        case Expect::present:
            break;
        }
    }
}

// The library's two files as they must stay.
void add_library(Tree& t, const std::string& base, const fixture::Library& lib)
{
    t[base + ".png"] = exact(fixture::data_file(lib));
    t[base + ".pnm"] = exact(fixture::names_file(lib));
}

const char* const three_names[] = {"HEART", "MY_DOG", "Star_"};

void add_three(Tree& t, const std::string& folder, const fixture::Library& lib, Expect::Kind k, const char* ext,
               char letter = 'H', unsigned across = 2, unsigned down = 3)
{
    for (std::size_t i = 0; i < 3; ++i)
        t[folder + "/" + three_names[i] + ext] = picture(k, lib.graphics[i], letter, across, down);
}

struct Outcome {
    int status;
    std::string out, err;
};

void expect_run(const TempDir& dir, const std::vector<std::string>& args, const Outcome& want)
{
    harness::RunResult r = run_tools(dir, args);
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, want.err);
}

// A real PNG picture, which a folder search must pass over.
Bytes real_png()
{
    Bytes pbm{'P', '4', '\n', '8', ' ', '1', '\n', 0x5A};
    Bytes png;
    std::string tool = images::find_tool("pnmtopng");
    if (tool.empty() || images::run_tool({tool}, png, pbm) != 0)
        return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    return png;
}

TEST(CardtoolsExport, AFolderTreeKeepsItsFoldersAndPassesOverAPicture)
{
    NEED_TOOLS("pngtopnm");
    TempDir dir;
    fs::create_directories(dir / "coll/sub/deeper");
    fixture::Library a = fixture::three_graphics();
    fixture::Library b = fixture::make_library(
        {fixture::make_graphic("HEART", 7), fixture::make_graphic("MY DOG", 8), fixture::make_graphic("Star!", 9)});
    fixture::write_library(dir / "coll/ALPHA", a);
    fixture::write_library(dir / "coll/sub/deeper/BETA", b);
    // A .pog beside a .png of its name is not the data file.
    fixture::write_file(dir / "coll/ALPHA.pog", fixture::data_file(b));
    Bytes picture_bytes = real_png();
    fixture::write_file(dir / "coll/sub/photo.png", picture_bytes);
    fixture::write_file(dir / "coll/notes.txt", harness::bytes("not a library\n"));

    expect_run(dir, {"export", "-q", "-o", "out", "coll"}, {0, "", ""});

    Tree t;
    add_library(t, "coll/ALPHA", a);
    add_library(t, "coll/sub/deeper/BETA", b);
    t["coll/sub/photo.png"] = exact(picture_bytes);
    t["coll/notes.txt"] = exact(harness::bytes("not a library\n"));
    t["coll/ALPHA.pog"] = exact(fixture::data_file(b));
    add_three(t, "out/ALPHA", a, Expect::png, ".png");
    add_three(t, "out/sub/deeper/BETA", b, Expect::png, ".png");
    expect_tree(dir, t);
}

// Each format and shape, one library named by its base name.
TEST(CardtoolsExport, EveryFormatShapeAndResolution)
{
    NEED_TOOLS("pngtopnm", "rsvg-convert");
    struct Case {
        std::vector<std::string> options;
        Expect::Kind kind;
        const char* ext;
        char letter;
        unsigned across, down;
    } cases[] = {
        {{}, Expect::png, ".png", 'H', 2, 3},
        {{"-r", "m"}, Expect::png, ".png", 'M', 2, 3},
        {{"-r", "L", "--shape", "square"}, Expect::png, ".png", 'L', 1, 1},
        {{"--scale", "2"}, Expect::png, ".png", 'H', 4, 6},
        {{"--shape", "square", "--scale", "3", "-r", "l"}, Expect::png, ".png", 'L', 3, 3},
        {{"--transparent", "-r", "m"}, Expect::png, ".png", 'M', 2, 3},
        {{"-f", "svg"}, Expect::svg, ".svg", 'H', 2, 3},
        {{"-f", "svg", "-r", "l", "--transparent"}, Expect::svg, ".svg", 'L', 2, 3},
        {{"-f", "pbm", "-r", "m"}, Expect::pbm, ".pbm", 'M', 2, 3},
        {{"-f", "pbm", "--shape", "square"}, Expect::pbm, ".pbm", 'H', 1, 1},
    };
    fixture::Library lib = fixture::three_graphics();
    for (const Case& c : cases) {
        std::string what;
        for (const auto& o : c.options)
            what += o + " ";
        SCOPED_TRACE(what);
        TempDir dir;
        fixture::write_library(dir / "HEARTS", lib);
        std::vector<std::string> args{"export", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("HEARTS");
        expect_run(dir, args, {0, "", ""});
        Tree t;
        add_library(t, "HEARTS", lib);
        add_three(t, "HEARTS", lib, c.kind, c.ext, c.letter, c.across, c.down);
        expect_tree(dir, t);
    }
}

// IMG files carry the same bytes as cardlux's, at every resolution.
TEST(CardtoolsExport, ImgFilesAreCardluxs)
{
    fixture::Library lib = fixture::three_graphics();
    for (char letter : {'L', 'M', 'H'}) {
        TempDir ours, theirs;
        fixture::write_library(ours / "HEARTS", lib);
        fixture::write_library(theirs / "HEARTS", lib);
        ASSERT_EQ(harness::run(theirs.path, CARDLUX_PATH, {"HEARTS", std::string(1, letter)}).status, 0);
        expect_run(ours, {"export", "-f", "img", "-r", std::string(1, letter), "-o", "out", "HEARTS.png"}, {0, "", ""});
        Tree t;
        add_library(t, "HEARTS", lib);
        for (const char* name : three_names)
            t[std::string("out/HEARTS/") + name + ".img"] =
                exact(fixture::read_file(theirs / (std::string(name) + ".img")));
        expect_tree(ours, t);
    }
}

TEST(CardtoolsExport, ALibraryWithoutItsNamesFileGetsFallbackNames)
{
    NEED_TOOLS("pngtopnm");
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fixture::write_file(dir / "NONAMES.png", fixture::data_file(lib));
    expect_run(dir, {"export", "NONAMES.png"},
               {1, "",
                "cardtools: NONAMES.png: no names file (NONAMES.pnm); the graphics are named UNNAMED-001 on\n"});
    Tree t;
    t["NONAMES.png"] = exact(fixture::data_file(lib));
    for (std::size_t i = 0; i < 3; ++i)
        t["NONAMES/UNNAMED-00" + std::to_string(i + 1) + ".png"] = picture(Expect::png, lib.graphics[i], 'H');
    expect_tree(dir, t);
}

// A file, a folder or a link in the way is left as it is; that graphic
// fails, the others are written. With --overwrite each is replaced
// atomically; a link is replaced, its target left alone.
TEST(CardtoolsExport, NothingInTheWayIsOverwrittenUnlessAsked)
{
    NEED_TOOLS("pngtopnm");
    fixture::Library lib = fixture::three_graphics();
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "plain");
        TempDir dir;
        fixture::write_library(dir / "HEARTS", lib);
        fs::create_directories(dir / "HEARTS");
        fixture::write_file(dir / "HEARTS/HEART.png", harness::bytes("mine"));
        fixture::write_file(dir / "target", harness::bytes("the link's target"));
        fs::create_symlink("../target", dir / "HEARTS/MY_DOG.png");
        std::vector<std::string> args{"export", "HEARTS"};
        if (overwrite)
            args.insert(args.begin() + 1, "--overwrite");
        Tree t;
        add_library(t, "HEARTS", lib);
        t["target"] = exact(harness::bytes("the link's target"));
        add_three(t, "HEARTS", lib, Expect::png, ".png");
        if (overwrite) {
            expect_run(dir, args, {0, "", ""});
        } else {
            expect_run(dir, args,
                       {1, "",
                        "cardtools: HEARTS/HEART.png: already exists; not overwritten\n"
                        "cardtools: HEARTS/MY_DOG.png: already exists; not overwritten\n"});
            t["HEARTS/HEART.png"] = exact(harness::bytes("mine"));
            t.erase("HEARTS/MY_DOG.png");
        }
        expect_tree(dir, t);
        EXPECT_EQ(fs::is_symlink(dir / "HEARTS/MY_DOG.png"), !overwrite);
    }
}

// A file that cannot be written whole (past the size limit of ulimit -f,
// or, under --overwrite, flushed to a disk that fails) is reported and
// removed, and so is the temporary file of --overwrite, which leaves the
// file it was to replace as it was.
TEST(CardtoolsExport, AFileThatCannotBeWrittenWholeIsRemoved)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "the size limit, the fault library and the system's wording: the Linux build alone";
    fixture::Library lib = fixture::three_graphics();
    struct Case {
        const char* what;
        bool overwrite;
        harness::RunOptions options;
        const char* reason;
    } cases[] = {
        {"past the size limit", false, {.file_size_limit = 1}, "File too large"},
        {"past the size limit, --overwrite", true, {.file_size_limit = 1}, "File too large"},
        {"a failing flush, --overwrite", true, {.preload = CARD_FAULT_SHIM, .fault = "fsync:"}, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fixture::write_library(dir / "HEARTS", lib);
        fs::create_directories(dir / "HEARTS");
        Tree t;
        add_library(t, "HEARTS", lib);
        std::vector<std::string> args{"export", "-j", "1", "HEARTS"};
        if (c.overwrite) {
            fixture::write_file(dir / "HEARTS/HEART.png", harness::bytes("mine"));
            t["HEARTS/HEART.png"] = exact(harness::bytes("mine"));
            args.insert(args.begin() + 1, "--overwrite");
        }
        harness::RunResult r = harness::run(dir.path, cardtools, args, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string want;
        for (const char* name : three_names)
            want += std::string("cardtools: HEARTS/") + name + ".png: cannot write: " + c.reason + "\n";
        EXPECT_EQ(r.err, want);
        expect_tree(dir, t);
    }
}

// A library cut short exports every graphic that decodes whole and
// reports the rest; no partial file is left.
TEST(CardtoolsExport, ATruncatedLibrary)
{
    NEED_TOOLS("pngtopnm");
    fixture::Library lib = fixture::three_graphics();
    Bytes data = fixture::data_file(lib);
    data.resize(data.size() - 100);  // inside the last block: graphic 3 at high resolution
    TempDir dir;
    fixture::write_file(dir / "CUT.png", data);
    fixture::write_file(dir / "CUT.pnm", fixture::names_file(lib));
    expect_run(dir, {"export", "-o", "out", "CUT"},
               {1, "", "cardtools: CUT.png: graphic 3 (Star_), high resolution: the data file ends inside it; not written\n"});
    Tree t;
    t["CUT.png"] = exact(data);
    t["CUT.pnm"] = exact(fixture::names_file(lib));
    t["out/CUT/HEART.png"] = picture(Expect::png, lib.graphics[0], 'H');
    t["out/CUT/MY_DOG.png"] = picture(Expect::png, lib.graphics[1], 'H');
    expect_tree(dir, t);

    // At medium resolution all three are whole.
    expect_run(dir, {"export", "-r", "m", "-o", "med", "CUT"}, {0, "", ""});
}

// An old library as cardback writes it: the .dat and its .nam.
TEST(CardtoolsExport, AnOldLibraryFromCardback)
{
    NEED_TOOLS("pngtopnm");
    fixture::Library lib = fixture::three_graphics();
    TempDir dir;
    fixture::write_library(dir / "HEARTS", lib);
    ASSERT_EQ(harness::run(dir.path, CARDBACK_PATH, {"HEARTS"}).status, 0);
    Bytes dat = fixture::read_file(dir / "GRHEARTS.dat"), nam = fixture::read_file(dir / "GRHEARTS.nam");
    expect_run(dir, {"export", "-o", "out", "GRHEARTS.dat"}, {0, "", ""});
    expect_run(dir, {"export", "-r", "h", "-o", "out2", "GRHEARTS.dat"},
               {1, "", "cardtools: GRHEARTS.dat: holds no high-resolution graphics\n"});
    Tree t;
    add_library(t, "HEARTS", lib);
    t["GRHEARTS.dat"] = exact(dat);
    t["GRHEARTS.nam"] = exact(nam);
    add_three(t, "out/GRHEARTS", lib, Expect::png, ".png", 'L');
    expect_tree(dir, t);
}

// Output and files are the same for any -j.
TEST(CardtoolsExport, OneWorkerAndEightGiveTheSame)
{
    TempDir dir;
    for (int i = 0; i < 12; ++i) {
        std::vector<fixture::Graphic> g;
        for (int k = 0; k < 3 + i; ++k)
            // Appended, not "G" + a temporary: GCC 12 warns falsely of overlap (-Wrestrict) there at -O2.
            g.push_back(fixture::make_graphic(k % 4 == 0 ? std::string("SAME") : std::string("G").append(std::to_string(k)), static_cast<unsigned>(100 * i + k)));
        fixture::Library lib = fixture::make_library(g);
        std::string base = dir / ("c/" + std::string(i % 3 == 0 ? "x/" : "") + "L" + std::to_string(i));
        fs::create_directories(fs::path(base).parent_path());
        Bytes data = fixture::data_file(lib);
        if (i % 5 == 2)
            data.resize(data.size() - 50);
        fixture::write_file(base + ".png", data);
        if (i != 7)
            fixture::write_file(base + ".pnm", fixture::names_file(lib));
    }
    harness::RunResult one = run_tools(dir, {"export", "-j", "1", "-o", "one", "c"});
    harness::RunResult eight = run_tools(dir, {"export", "-j", "8", "-o", "eight", "c"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_NE(one.err.find("cardtools: c/L7.png: no names file"), std::string::npos);
    harness::Files a, b;
    for (const auto& [path, kind] : listing(dir / "one"))
        a[path] = fixture::read_file(dir / ("one/" + path));
    for (const auto& [path, kind] : listing(dir / "eight"))
        b[path] = fixture::read_file(dir / ("eight/" + path));
    EXPECT_EQ(harness::differences(a, b), "");
    EXPECT_GT(a.size(), 80u);
}

// Folders and libraries with names beyond ASCII keep them; with
// --zip-safe (always so on Windows) the device names of Windows and names
// that differ only in letter case are taken.
TEST(CardtoolsExport, NamesBeyondAsciiAndDeviceNames)
{
    NEED_TOOLS("pngtopnm");
    TempDir dir;
    fs::create_directories(dir / "Gr\u00fc\u00dfe/Caf\u00e9s");
    fixture::Library lib = fixture::make_library({fixture::make_graphic("CON", 1), fixture::make_graphic("aux", 2),
                                                  fixture::make_graphic("Heart", 3), fixture::make_graphic("HEART", 4),
                                                  fixture::make_graphic("LPT1", 5)});
    fixture::write_library(dir / "Gr\u00fc\u00dfe/Caf\u00e9s/F\u00eate", lib);
    expect_run(dir, {"export", "-q", "--zip-safe", "-o", "\u00e9t\u00e9", "Gr\u00fc\u00dfe"}, {0, "", ""});
    Tree t;
    add_library(t, "Gr\u00fc\u00dfe/Caf\u00e9s/F\u00eate", lib);
    const char* names[] = {"CON01", "aux01", "Heart", "HEART01", "LPT101"};
    for (std::size_t i = 0; i < 5; ++i)
        t["\u00e9t\u00e9/Caf\u00e9s/F\u00eate/" + std::string(names[i]) + ".png"] = picture(Expect::png, lib.graphics[i], 'H');
    expect_tree(dir, t);
}

// -n prints every file it would write, and writes none.
TEST(CardtoolsExport, DryRunWritesNothing)
{
    fixture::Library lib = fixture::three_graphics();
    TempDir dir;
    fixture::write_library(dir / "HEARTS", lib);
    expect_run(dir, {"export", "-n", "-f", "svg", "-o", "out", "HEARTS"},
               {0, "out/HEARTS/HEART.svg\nout/HEARTS/MY_DOG.svg\nout/HEARTS/Star_.svg\n", ""});
    Tree t;
    add_library(t, "HEARTS", lib);
    expect_tree(dir, t);
}

// What -n prints is shown as every other path is: a control byte in a
// library's name is no command to the terminal, in the graphics' paths
// and in the manifest's alike.
TEST(CardtoolsExport, DryRunShowsEveryPathEscaped)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "a control byte in a file name: the Linux build alone";
    fixture::Library lib = fixture::make_library({fixture::make_graphic("HEART", 1)}, 1);
    TempDir dir;
    fixture::write_library(dir / "e\x1b[1m", lib);
    expect_run(dir, {"export", "-n", "--manifest", "-o", "out", "e\x1b[1m"},
               {0, "out/e\\x1b[1m/HEART.png\nout/e\\x1b[1m/library.json\n", ""});
    Tree t;
    add_library(t, "e\x1b[1m", lib);
    expect_tree(dir, t);
}

// Names as cardlux gives them in an empty folder, and cardtools' own past
// 99 duplicates and for an empty name.
TEST(CardtoolsList, NamesPastNinetyNineDuplicatesAndEmptyNames)
{
    std::vector<fixture::Graphic> g;
    for (int i = 0; i < 101; ++i)
        g.push_back(fixture::make_graphic("DOG", static_cast<unsigned>(i)));
    g.push_back(fixture::make_graphic("", 500));
    g.push_back(fixture::make_graphic("CON", 501));
    g.push_back(fixture::make_graphic("con", 502));
    g.push_back(fixture::make_graphic("UNNAMED", 503));  // spelled so: cardlux's name, not an empty one
    fixture::Library lib = fixture::make_library(g, 1);
    TempDir dir;
    fixture::write_library(dir / "DOGS", lib);
    std::string want = "DOGS.png: 105 graphics, resolutions l\n"
                       "    1  DOG       DOG\n";
    for (int i = 1; i <= 99; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%5d  DOG       DOG%02d\n", i + 1, i);
        want += line;
    }
    want += "  101  DOG       DOG-101\n"
            "  102            UNNAMED-102\n";
    // Windows programs give zip-safe names always.
    if (std::getenv("CARD_PROGRAM_WRAPPER") == nullptr) {
        expect_run(dir, {"list", "DOGS"},
                   {0, want + "  103  CON       CON\n  104  con       con\n  105  UNNAMED   UNNAMED\n", ""});
    }
    expect_run(dir, {"list", "--zip-safe", "DOGS"},
               {0, want + "  103  CON       CON01\n  104  con       con02\n  105  UNNAMED   UNNAMED\n", ""});
}

TEST(CardtoolsList, TextAndJson)
{
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fixture::Library low = fixture::make_library({fixture::make_graphic("A\x82 \"q\"", 4)}, 1);
    fs::create_directories(dir / "c");
    fixture::write_library(dir / "c/HEARTS", lib);
    fixture::write_library(dir / "c/LOW", low);
    fixture::write_file(dir / "c/NONAMES.png", fixture::data_file(lib));
    expect_run(dir, {"list", "c"},
               {1,
                "c/HEARTS.png: 3 graphics, resolutions l m h\n"
                "    1  HEART     HEART\n"
                "    2  MY DOG    MY_DOG\n"
                "    3  Star!     Star_\n"
                "c/LOW.png: 1 graphic, resolutions l\n"
                "    1  A? \"q\"    A___q_\n"
                "c/NONAMES.png: 3 graphics, resolutions l m h\n"
                "    1  -         UNNAMED-001\n"
                "    2  -         UNNAMED-002\n"
                "    3  -         UNNAMED-003\n",
                "cardtools: c/NONAMES.png: no names file (NONAMES.pnm); the graphics are named UNNAMED-001 on\n"});
    const std::string both = "[\n"
                "  {\n"
                "    \"path\": \"c/HEARTS.png\",\n"
                "    \"resolutions\": [\"l\", \"m\", \"h\"],\n"
                "    \"names_file\": true,\n"
                "    \"graphics\": [\n"
                "      {\"index\": 1, \"name\": \"HEART\", \"file\": \"HEART\"},\n"
                "      {\"index\": 2, \"name\": \"MY DOG\", \"file\": \"MY_DOG\"},\n"
                "      {\"index\": 3, \"name\": \"Star!\", \"file\": \"Star_\"}\n"
                "    ]\n"
                "  },\n"
                "  {\n"
                "    \"path\": \"c/LOW.png\",\n"
                "    \"resolutions\": [\"l\"],\n"
                "    \"names_file\": true,\n"
                "    \"graphics\": [\n"
                "      {\"index\": 1, \"name\": \"A\\u0082 \\\"q\\\"\", \"file\": \"A___q_\"}\n"
                "    ]\n"
                "  }\n"
                "]\n";
    expect_run(dir, {"list", "--json", "c/HEARTS", "c/LOW.png"}, {0, both, ""});
    // The objects are printed as they come, one library that is none
    // between them.
    expect_run(dir, {"list", "--json", "c/HEARTS", "nothing", "c/LOW.png"},
               {1, both, "cardtools: nothing: no such library, file or folder\n"});
    expect_run(dir, {"list", "--json", "nothing"},
               {1, "[]\n", "cardtools: nothing: no such library, file or folder\n"});
}

// Runs python3 with `script` on `input`; its standard output.
std::string python(const std::string& script, const std::vector<std::string>& args = {}, const Bytes& input = {})
{
    std::vector<std::string> argv = {images::find_tool("python3"), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    Bytes out;
    EXPECT_EQ(images::run_tool(argv, out, input), 0) << script;
    return std::string(out.begin(), out.end());
}

// Parses JSON from standard input as a strict reader does: the bytes
// must be UTF-8, the strings escaped; prints each path, path_bytes and
// name as Python spells them.
const char* const strict_json = R"(
import json, sys
for o in json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict')):
    print(ascii(o['path']), o.get('path_bytes'), *[ascii(g['name']) for g in o['graphics']])
)";

// What poppler makes of a PDF file: `tool` (pdftotext, pdfinfo, pdftoppm)
// with `args` before the file, its standard output.
std::string poppler(const std::string& tool, std::vector<std::string> args, const std::string& pdf)
{
    args.insert(args.begin(), images::find_tool(tool));
    args.push_back(pdf);
    if (tool == "pdftotext")
        args.push_back("-");  // to standard output
    Bytes out;
    EXPECT_EQ(images::run_tool(args, out), 0) << tool;
    return std::string(out.begin(), out.end());
}

void expect_qpdf_check(const std::string& pdf)
{
    Bytes out;
    EXPECT_EQ(images::run_tool({images::find_tool("qpdf"), "--check", pdf}, out), 0)
        << std::string(out.begin(), out.end());
}

unsigned pdf_pages(const std::string& pdf)
{
    std::string info = poppler("pdfinfo", {}, pdf);
    std::size_t at = info.find("Pages:");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(info.substr(at + 6)));
}

// Name records that hold what JSON, XML and a terminal must each escape,
// and one whose ninth byte is not part of its name.
TEST(CardtoolsList, NameRecordsOfAnyBytes)
{
    NEED_TOOLS("python3");
    TempDir dir;
    fixture::Library lib = fixture::make_library({fixture::make_graphic("A\\B\"C", 1),
                                                  fixture::make_graphic("\x01\x1f\x7fx", 2),
                                                  fixture::make_graphic("ABCDEFGHI", 3),
                                                  fixture::make_graphic("\xe9t\xe9", 4),
                                                  fixture::make_graphic("<&>\"", 5)},
                                                 1);
    fixture::write_library(dir / "NAMES", lib);
    expect_run(dir, {"list", "NAMES"},
               {0,
                "NAMES.png: 5 graphics, resolutions l\n"
                "    1  A\\B\"C     A_B_C\n"
                "    2  ???x      ___x\n"
                "    3  ABCDEFGH  ABCDEFGH\n"
                "    4  ?t?       _t_\n"
                "    5  <&>\"      ____\n",
                ""});
    std::string json = "[\n"
                       "  {\n"
                       "    \"path\": \"NAMES.png\",\n"
                       "    \"resolutions\": [\"l\"],\n"
                       "    \"names_file\": true,\n"
                       "    \"graphics\": [\n"
                       "      {\"index\": 1, \"name\": \"A\\\\B\\\"C\", \"file\": \"A_B_C\"},\n"
                       "      {\"index\": 2, \"name\": \"\\u0001\\u001f\\u007fx\", \"file\": \"___x\"},\n"
                       "      {\"index\": 3, \"name\": \"ABCDEFGH\", \"file\": \"ABCDEFGH\"},\n"
                       "      {\"index\": 4, \"name\": \"\\u00e9t\\u00e9\", \"file\": \"_t_\"},\n"
                       "      {\"index\": 5, \"name\": \"<&>\\\"\", \"file\": \"____\"}\n"
                       "    ]\n"
                       "  }\n"
                       "]\n";
    expect_run(dir, {"list", "--json", "NAMES"}, {0, json, ""});
    EXPECT_EQ(python(strict_json, {}, harness::bytes(json)),
              "'NAMES.png' None 'A\\\\B\"C' '\\x01\\x1f\\x7fx' 'ABCDEFGH' '\\xe9t\\xe9' '<&>\"'\n");

    // The sheet's labels: the records' bytes as Latin-1, escaped for XML,
    // control bytes shown as \xNN; the whole well-formed.
    NEED_TOOLS("rsvg-convert");
    expect_run(dir, {"sheet", "-q", "-f", "svg", "NAMES"}, {0, "", ""});
    Bytes svg = fixture::read_file(dir / "NAMES-1.svg");
    std::string sheet(svg.begin(), svg.end());
    for (const char* label : {">1 A\\B&quot;C<", ">2 \\x01\\x1f\\x7fx<", ">3 ABCDEFGH<", ">4 \xc3\xa9t\xc3\xa9<",
                              ">5 &lt;&amp;&gt;&quot;<"})
        EXPECT_NE(sheet.find(label), std::string::npos) << label;
    EXPECT_EQ(python(R"(
import sys, xml.etree.ElementTree as ET
for t in ET.parse(sys.argv[1]).getroot().iter('{http://www.w3.org/2000/svg}text'):
    sys.stdout.buffer.write(t.text.encode('utf-8') + b'\n')
)",
                     {dir / "NAMES-1.svg"}),
              "NAMES.png\nPage 1 of 1\n1 A\\B\"C\n2 \\x01\\x1f\\x7fx\n3 ABCDEFGH\n4 \xc3\xa9t\xc3\xa9\n5 <&>\"\n");
    Bytes png;
    EXPECT_EQ(images::run_tool({images::find_tool("rsvg-convert"), dir / "NAMES-1.svg"}, png), 0);

    // The PDF's: in its font's encoding, a control byte printed as "?".
    NEED_TOOLS("qpdf", "pdftotext");
    expect_run(dir, {"sheet", "-q", "NAMES"}, {0, "", ""});
    expect_qpdf_check(dir / "NAMES.pdf");
    std::string plain = poppler("pdftotext", {"-enc", "UTF-8"}, dir / "NAMES.pdf");
    for (const char* label : {"1 A\\B\"C", "2 ???x", "3 ABCDEFGH", "4 \xc3\xa9t\xc3\xa9", "5 <&>\""})
        EXPECT_NE(plain.find(label), std::string::npos) << label << " in:\n" << plain;
}

// Paths that hold what JSON, XML and a terminal must each escape, bytes
// that are no UTF-8 and control bytes: list --json is strict UTF-8 JSON,
// each sheet is well-formed XML, and text output and messages show the
// control bytes and the bytes outside UTF-8 as \xNN.
TEST(CardtoolsList, PathsOfAnyBytes)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "file names as bytes: the Linux build alone";
    NEED_TOOLS("python3", "rsvg-convert");
    // Each base name in c/, in the order of the paths' bytes; how text
    // output shows the path; its value in the JSON (with path_bytes where
    // it is no UTF-8) and as Python reads it; the sheet's title as
    // written and as an XML parser reads it.
    struct Case {
        const char* base;
        const char* shown;
        const char* json;
        const char* parsed;
        const char* title;
        const char* parsed_title;
    } cases[] = {
        {"a&<b>", "c/a&<b>.png", "\"c/a&<b>.png\"", "'c/a&<b>.png' None", "c/a&amp;&lt;b&gt;.png", "c/a&<b>.png"},
        {"caf\xc3\xa9", "c/caf\xc3\xa9.png", "\"c/caf\xc3\xa9.png\"", "'c/caf\\xe9.png' None", "c/caf\xc3\xa9.png",
         "c/caf\xc3\xa9.png"},
        {"caf\xe9", "c/caf\\xe9.png", "\"c/caf\\u00e9.png\",\n    \"path_bytes\": \"632f636166e92e706e67\"",
         "'c/caf\\xe9.png' 632f636166e92e706e67", "c/caf\xc3\xa9.png", "c/caf\xc3\xa9.png"},
        {"e\x1b[1m", "c/e\\x1b[1m.png", "\"c/e\\u001b[1m.png\"", "'c/e\\x1b[1m.png' None", "c/e\\x1b[1m.png",
         "c/e\\x1b[1m.png"},
        {"n\nl", "c/n\\x0al.png", "\"c/n\\u000al.png\"", "'c/n\\nl.png' None", "c/n\\x0al.png", "c/n\\x0al.png"},
        // U+FFFE: text and JSON may hold it, XML may not.
        {"n\xef\xbf\xbe", "c/n\xef\xbf\xbe.png", "\"c/n\xef\xbf\xbe.png\"", "'c/n\\ufffe.png' None",
         "c/n\\xef\\xbf\\xbe.png", "c/n\\xef\\xbf\\xbe.png"},
        // An overlong form is no UTF-8.
        {"o\xc0\xafo", "c/o\\xc0\\xafo.png", "\"c/o\\u00c0\\u00afo.png\",\n    \"path_bytes\": \"632f6fc0af6f2e706e67\"",
         "'c/o\\xc0\\xafo.png' 632f6fc0af6f2e706e67", "c/o\xc3\x80\xc2\xafo.png", "c/o\xc3\x80\xc2\xafo.png"},
        {"q\"b\\s", "c/q\"b\\s.png", "\"c/q\\\"b\\\\s.png\"", "'c/q\"b\\\\s.png' None", "c/q&quot;b\\s.png",
         "c/q\"b\\s.png"},
        // Nor is a surrogate; read as Latin-1 its last byte is a control.
        {"s\xed\xa0\x80", "c/s\\xed\\xa0\\x80.png",
         "\"c/s\\u00ed\\u00a0\\u0080.png\",\n    \"path_bytes\": \"632f73eda0802e706e67\"",
         "'c/s\\xed\\xa0\\x80.png' 632f73eda0802e706e67", "c/s\xc3\xad\xc2\xa0\\x80.png",
         "c/s\xc3\xad\xc2\xa0\\x80.png"},
        // An overlong form of three bytes.
        {"v\xe0\x80\xaf", "c/v\\xe0\\x80\\xaf.png",
         "\"c/v\\u00e0\\u0080\\u00af.png\",\n    \"path_bytes\": \"632f76e080af2e706e67\"",
         "'c/v\\xe0\\x80\\xaf.png' 632f76e080af2e706e67", "c/v\xc3\xa0\\x80\xc2\xaf.png",
         "c/v\xc3\xa0\\x80\xc2\xaf.png"},
        // U+009B, the control that starts a terminal's commands.
        {"x\xc2\x9by", "c/x\\xc2\\x9by.png", "\"c/x\\u009by.png\"", "'c/x\\x9by.png' None", "c/x\\xc2\\x9by.png",
         "c/x\\xc2\\x9by.png"},
        {"\xf0\x9f\x83\x8f", "c/\xf0\x9f\x83\x8f.png", "\"c/\xf0\x9f\x83\x8f.png\"", "'c/\\U0001f0cf.png' None",
         "c/\xf0\x9f\x83\x8f.png", "c/\xf0\x9f\x83\x8f.png"},
    };
    TempDir dir;
    fs::create_directories(dir / "c");
    fixture::Library lib = fixture::make_library({fixture::make_graphic("HEART", 1)}, 1);
    for (const Case& c : cases)
        fixture::write_library(dir / (std::string("c/") + c.base), lib);
    std::string text, checked, json = "[\n", parsed, parsed_titles;
    for (const Case& c : cases) {
        text += std::string(c.shown) + ": 1 graphic, resolutions l\n    1  HEART     HEART\n";
        checked += std::string(c.shown) + ": ok\n";
        json += std::string("  {\n    \"path\": ") + c.json +
                ",\n    \"resolutions\": [\"l\"],\n    \"names_file\": true,\n    \"graphics\": [\n"
                "      {\"index\": 1, \"name\": \"HEART\", \"file\": \"HEART\"}\n    ]\n  },\n";
        parsed += std::string(c.parsed) + " 'HEART'\n";
        parsed_titles += std::string(c.parsed_title) + "\n";
    }
    json.replace(json.size() - 2, 2, "\n]\n");
    const std::string missing = "cardtools: gone\\x1b]0;x\\x07: no such library, file or folder\n";
    expect_run(dir, {"list", "c", "gone\x1b]0;x\x07"}, {1, text, missing});
    expect_run(dir, {"check", "-q", "c", "gone\x1b]0;x\x07"}, {1, checked, missing});
    harness::RunResult r = run_tools(dir, {"list", "--json", "c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, json);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(python(strict_json, {}, harness::bytes(r.out)), parsed);

    // The sheets: every one well-formed and drawn, its title the path.
    expect_run(dir, {"sheet", "-q", "-f", "svg", "-o", "sheets", "c"}, {0, "", ""});
    std::vector<std::string> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string file = dir / (std::string("sheets/") + c.base + "-1.svg");
        Bytes svg = fixture::read_file(file);
        std::string want = std::string("text-anchor=\"start\">") + c.title + "</text>";
        EXPECT_NE(std::string(svg.begin(), svg.end()).find(want), std::string::npos) << want;
        Bytes png;
        EXPECT_EQ(images::run_tool({images::find_tool("rsvg-convert"), file}, png), 0);
        files.push_back(file);
    }
    EXPECT_EQ(python(R"(
import sys, xml.etree.ElementTree as ET
for f in sys.argv[1:]:
    t = next(ET.parse(f).getroot().iter('{http://www.w3.org/2000/svg}text')).text
    sys.stdout.buffer.write(t.encode('utf-8') + b'\n')
)",
                     files),
              parsed_titles);
}

TEST(CardtoolsCheck, ReportsEachFault)
{
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fs::create_directories(dir / "c");
    fixture::write_library(dir / "c/GOOD", lib);
    Bytes cut = fixture::data_file(lib);
    cut.resize(cut.size() - 100);
    fixture::write_file(dir / "c/CUT.png", cut);
    Bytes names = fixture::names_file(lib);
    names.resize(32);
    fixture::write_file(dir / "c/CUT.pnm", names);
    fixture::Library odd = fixture::three_graphics();
    odd.graphics[1].medium_stream = {0x80};  // 20 zero bytes: fewer than the bitmap
    fixture::write_library(dir / "c/ODD", odd);
    fixture::write_file(dir / "c/NONAMES.png", fixture::data_file(lib));
    fixture::write_library(dir / "c/FLAGS0", fixture::make_library(lib.graphics, 0));
    Bytes bad = fixture::data_file(lib);
    bad[2] = 1;
    fixture::write_file(dir / "BAD.png", bad);
    expect_run(dir, {"check", "-q", "c", "BAD.png"},
               {1,
                "c/CUT.png: the names file holds 2 of 3 name records\n"
                "c/CUT.png: graphic 3 (MY_DOG01), high resolution: the data file ends inside it\n"
                "c/FLAGS0.png: holds no graphics at any resolution\n"
                "c/GOOD.png: ok\n"
                "c/NONAMES.png: no names file (NONAMES.pnm)\n"
                "c/ODD.png: graphic 2 (MY_DOG), medium resolution: its stream gives fewer bytes than its bitmap\n"
                "BAD.png: bad header: not a graphics library\n",
                ""});
    expect_run(dir, {"check", "c/GOOD"}, {0, "c/GOOD.png: ok\n", ""});
    expect_run(dir, {"check", "c/FLAGS0"}, {1, "c/FLAGS0.png: holds no graphics at any resolution\n", ""});
}

// A library whose header gives graphics but no resolution: nothing is
// written for it, and the run fails; an empty one has nothing to write.
TEST(CardtoolsExport, ALibraryWithNoResolutionWritesNothing)
{
    fixture::Library lib = fixture::make_library(fixture::three_graphics().graphics, 0);
    fixture::Library empty = fixture::make_library({}, 0);
    const std::string fault = "cardtools: FLAGS0.png: holds no graphics at any resolution\n";
    struct Case {
        std::vector<std::string> args;
        Outcome want;
    } cases[] = {
        {{"export", "-q", "FLAGS0"}, {1, "", fault}},
        {{"export", "-q", "-n", "FLAGS0"}, {1, "", fault}},
        {{"export", "-q", "-f", "svg", "FLAGS0"}, {1, "", fault}},
        {{"sheet", "-q", "FLAGS0"}, {1, "", fault}},
        {{"export", "-q", "EMPTY"}, {0, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        TempDir dir;
        fixture::write_library(dir / "FLAGS0", lib);
        fixture::write_library(dir / "EMPTY", empty);
        expect_run(dir, c.args, c.want);
        Tree t;
        add_library(t, "FLAGS0", lib);
        add_library(t, "EMPTY", empty);
        expect_tree(dir, t);
    }
}

// The printed size: PNG's pHYs and SVG's width and height say the print
// width (50 mm unless asked) and the true shape's height; the pixels stay.
TEST(CardtoolsExport, PrintWidthSetsThePrintedSizeAlone)
{
    TempDir dir;
    fixture::Library lib = fixture::make_library({fixture::make_graphic("HEART", 5)});
    fixture::write_library(dir / "ONE", lib);
    // 352 x 208 pixels printed w wide are w x 208 x 88 / (352 x 61) tall.
    struct Case {
        std::vector<std::string> args;
        const char* file;
        std::uint32_t ppm_across, ppm_down;  // PNG: pixels over the printed width and height
        const char* svg_size;
    } cases[] = {
        {{}, "a/ONE/HEART.png", 14080, 14640, nullptr},                    // 704 / 50 mm, 624 / 42.623 mm
        {{"--print-width", "2in"}, "b/ONE/HEART.png", 13858, 14409, nullptr},  // 704 / 50.8 mm
        {{"--print-width", "100", "--shape", "square"}, "c/ONE/HEART.png", 3520, 2440, nullptr},
        {{"-f", "svg"}, "d/ONE/HEART.svg", 0, 0, "width=\"50mm\" height=\"42.623mm\""},
        {{"-f", "svg", "--print-width", "10 cm"}, "e/ONE/HEART.svg", 0, 0, "width=\"100mm\" height=\"85.246mm\""},
    };
    char out = 'a';
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", "-q", "-o", std::string(1, out++)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("ONE");
        SCOPED_TRACE(c.file);
        expect_run(dir, args, {0, "", ""});
        Bytes file = fixture::read_file(dir / c.file);
        std::string text(file.begin(), file.end());
        if (c.svg_size != nullptr) {
            EXPECT_EQ(text.find(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.svg_size +
                                " viewBox=\"0 0 352 208\""),
                      0u);
            continue;
        }
        std::size_t at = text.find("pHYs");
        ASSERT_NE(at, std::string::npos);
        auto be32 = [&](std::size_t i) {
            return std::uint32_t{file[i]} << 24 | std::uint32_t{file[i + 1]} << 16 | std::uint32_t{file[i + 2]} << 8 |
                   file[i + 3];
        };
        EXPECT_EQ(be32(at + 4), c.ppm_across);
        EXPECT_EQ(be32(at + 8), c.ppm_down);
        EXPECT_EQ(file[at + 12], 1);
    }
    // The pixels are those of the default.
    EXPECT_EQ(images::png_grid(dir / "a/ONE/HEART.png"), images::png_grid(dir / "b/ONE/HEART.png"));
}

// Paths and no subcommand, as Explorer passes the files dropped on the
// program: export into "<first input's name> pictures" beside the first
// input, and say where.
TEST(CardtoolsDropped, PathsAloneExportBesideTheFirst)
{
    NEED_TOOLS("pngtopnm");
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fs::create_directories(dir / "c/sub");
    fixture::write_library(dir / "c/sub/HEARTS", lib);
    fixture::write_library(dir / "c/MORE", lib);
    // Both files of a library, as Explorer passes a selection: the library once.
    expect_run(dir, {"c/sub/HEARTS.png", "c/sub/HEARTS.pnm"},
               {0, "The pictures are in \"c/sub/HEARTS pictures\".\n", ""});
    expect_run(dir, {"c/", "c/sub/HEARTS"}, {0, "The pictures are in \"c pictures\".\n", ""});
    Tree t;
    add_library(t, "c/sub/HEARTS", lib);
    add_library(t, "c/MORE", lib);
    add_three(t, "c/sub/HEARTS pictures/HEARTS", lib, Expect::png, ".png");
    // The folder's libraries by their folders, then the library named.
    add_three(t, "c pictures/MORE", lib, Expect::png, ".png");
    add_three(t, "c pictures/sub/HEARTS", lib, Expect::png, ".png");
    add_three(t, "c pictures/HEARTS", lib, Expect::png, ".png");
    expect_tree(dir, t);
    // A names file alone stands for its library; what is already there
    // stays, and the summary says so.
    expect_run(dir, {"c/sub/HEARTS.pnm"},
               {1,
                "Not everything could be exported (see above); what could is in \"c/sub/HEARTS pictures\".\n",
                "cardtools: c/sub/HEARTS pictures/HEARTS/HEART.png: already exists; not overwritten\n"
                "cardtools: c/sub/HEARTS pictures/HEARTS/MY_DOG.png: already exists; not overwritten\n"
                "cardtools: c/sub/HEARTS pictures/HEARTS/Star_.png: already exists; not overwritten\n"});
}

// An old library dropped with both its files, the names file first: the
// .nam stands for its .dat, and the library is exported once.
TEST(CardtoolsDropped, AnOldLibraryByEitherFile)
{
    NEED_TOOLS("pngtopnm");
    fixture::Library lib = fixture::three_graphics();
    TempDir dir;
    fixture::write_library(dir / "HEARTS", lib);
    ASSERT_EQ(harness::run(dir.path, CARDBACK_PATH, {"HEARTS"}).status, 0);
    Bytes dat = fixture::read_file(dir / "GRHEARTS.dat"), nam = fixture::read_file(dir / "GRHEARTS.nam");
    expect_run(dir, {"GRHEARTS.nam", "GRHEARTS.dat"}, {0, "The pictures are in \"GRHEARTS pictures\".\n", ""});
    Tree t;
    add_library(t, "HEARTS", lib);
    t["GRHEARTS.dat"] = exact(dat);
    t["GRHEARTS.nam"] = exact(nam);
    add_three(t, "GRHEARTS pictures/GRHEARTS", lib, Expect::png, ".png", 'L');
    expect_tree(dir, t);
}

// A graphic whose outermost rows and columns are set, so that its drawn
// extent can be found, and mixed content inside.
fixture::Graphic framed_graphic(const std::string& name, unsigned seed)
{
    fixture::Graphic g = fixture::make_graphic(name, seed);
    for (char letter : {'L', 'M', 'H'}) {
        ResolutionInfo r = info(letter);
        Bytes& b = letter == 'L' ? g.low : letter == 'M' ? g.medium : g.high;
        unsigned bpr = r.width / 8;
        for (unsigned x = 0; x < bpr; ++x)
            b[x] = b[(r.height - 1) * bpr + x] = 0xFF;
        for (unsigned y = 0; y < r.height; ++y) {
            b[y * bpr] |= 0x80;
            b[y * bpr + bpr - 1] |= 0x01;
        }
    }
    return g;
}

// The default catalogue: one PDF a library, that qpdf finds sound, with
// the library's name, the page number and every graphic's number and name
// as text; a second run replaces nothing.
TEST(CardtoolsSheet, APdfCatalogueALibrary)
{
    NEED_TOOLS("qpdf", "pdftotext", "pdfinfo");
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fs::create_directories(dir / "c/sub");
    fixture::write_library(dir / "c/sub/HEARTS", lib);
    expect_run(dir, {"sheet", "-q", "-o", "sheets", "c"}, {0, "", ""});
    Tree t;
    add_library(t, "c/sub/HEARTS", lib);
    std::string pdf = dir / "sheets/sub/HEARTS.pdf";
    t["sheets/sub/HEARTS.pdf"] = exact(fixture::read_file(pdf));
    expect_tree(dir, t);
    expect_qpdf_check(pdf);
    EXPECT_EQ(pdf_pages(pdf), 1u);
    std::string plain = poppler("pdftotext", {}, pdf);
    for (const char* words : {"c/sub/HEARTS.png", "Page 1 of 1", "1 HEART", "2 MY DOG", "3 Star!"})
        EXPECT_NE(plain.find(words), std::string::npos) << words << " in:\n" << plain;
    // A4 in points.
    EXPECT_NE(poppler("pdfinfo", {}, pdf).find("595.276 x 841.89 pts (A4)"), std::string::npos);
    expect_run(dir, {"sheet", "-q", "-o", "sheets", "c"},
               {1, "", "cardtools: sheets/sub/HEARTS.pdf: already exists; not overwritten\n"});
}

// Names that PDF strings must escape, and letters past ASCII, come out
// as text; letters WinAnsi lacks become "?".
TEST(CardtoolsSheet, NamesAreEscapedForPdf)
{
    NEED_TOOLS("qpdf", "pdftotext");
    TempDir dir;
    std::vector<fixture::Graphic> g{fixture::make_graphic("A(B", 1), fixture::make_graphic("C)D\\", 2),
                                    fixture::make_graphic("E\xE9", 3), fixture::make_graphic("F\x01G", 4)};
    fixture::write_library(dir / "L(1)", fixture::make_library(g));
    expect_run(dir, {"sheet", "-q", "L(1)"}, {0, "", ""});
    expect_qpdf_check(dir / "L(1).pdf");
    std::string plain = poppler("pdftotext", {"-enc", "UTF-8"}, dir / "L(1).pdf");
    for (const char* words : {"L(1).png", "1 A(B", "2 C)D\\", "3 E\xC3\xA9", "4 F?G"})
        EXPECT_NE(plain.find(words), std::string::npos) << words << " in:\n" << plain;
}

// Drawn by pdftoppm at 150 dpi, each page shows its graphic's pixels, each
// one where it belongs, and the graphic in its true shape.
TEST(CardtoolsSheet, PdftoppmShowsEveryPixelInTrueShape)
{
    NEED_TOOLS("qpdf", "pdftoppm", "pdfinfo");
    TempDir dir;
    std::vector<fixture::Graphic> g{framed_graphic("ONE", 11), framed_graphic("TWO", 12)};
    fixture::Library lib = fixture::make_library(g);
    fixture::write_library(dir / "FRAMED", lib);
    for (char letter : {'L', 'M'}) {
        SCOPED_TRACE(letter);
        std::string name = std::string("framed-") + letter;
        expect_run(dir, {"sheet", "-q", "--per-page", "1", "-r", std::string(1, letter), "-o", name, "FRAMED"},
                   {0, "", ""});
        std::string pdf = dir / (name + "/FRAMED.pdf");
        expect_qpdf_check(pdf);
        ASSERT_EQ(pdf_pages(pdf), 2u);
        ResolutionInfo r = info(letter);
        for (unsigned page = 1; page <= 2; ++page) {
            std::string n = std::to_string(page);
            std::string pgm = poppler("pdftoppm", {"-gray", "-r", "150", "-f", n, "-l", n}, pdf);
            images::Grid grid = images::parse_pnm(Bytes(pgm.begin(), pgm.end()));
            ASSERT_GT(grid.width, 1000u);
            auto black = [&](unsigned x, unsigned y) { return grid.black[std::size_t{y} * grid.width + x]; };
            // The graphic's top row is the first with a long black run
            // (no text has one).
            unsigned top = 0, left = 0, right = 0;
            for (unsigned y = 0; y < grid.height && right == 0; ++y) {
                unsigned run = 0;
                for (unsigned x = 0; x < grid.width; ++x) {
                    run = black(x, y) ? run + 1 : 0;
                    if (run > 200) {
                        top = y;
                        for (left = x; left > 0 && black(left - 1, y); --left) {
                        }
                        for (right = x; right + 1 < grid.width && black(right + 1, y); ++right) {
                        }
                        break;
                    }
                }
            }
            ASSERT_GT(right, left);
            unsigned bottom = top;
            while (bottom + 1 < grid.height && black(left, bottom + 1))
                ++bottom;
            double w = right - left + 1, h = bottom - top + 1;
            // The true shape: W x 61 by H x 88 micrometres, to a device pixel.
            EXPECT_NEAR(h, w * (r.height * 88.0) / (r.width * 61.0), 1.5);
            const Bytes& bits = bitmap(g[page - 1], letter);
            unsigned wrong = 0;
            for (unsigned y = 0; y < r.height; ++y)
                for (unsigned x = 0; x < r.width; ++x) {
                    bool want = (bits[y * (r.width / 8) + x / 8] >> (7 - x % 8)) & 1;
                    auto px = static_cast<unsigned>(left + (x + 0.5) * w / r.width);
                    auto py = static_cast<unsigned>(top + (y + 0.5) * h / r.height);
                    wrong += black(px, py) != want;
                }
            EXPECT_EQ(wrong, 0u) << "page " << page;
        }
    }
}

// The layout: pages of A4 or Letter, the columns or the graphics a page
// asked for, or as many columns as a print width lets fit; names of 12
// points (capitals 3 mm tall) on every page, with "Page N of M".
TEST(CardtoolsSheet, PagesFollowThePaperAndTheLayoutAskedFor)
{
    NEED_TOOLS("qpdf", "pdftotext", "pdfinfo");
    TempDir dir;
    fixture::write_library(dir / "BIG", fixture::make_library(fixture::numbered_graphics(200)));
    struct Case {
        std::vector<std::string> args;
        unsigned pages;
        const char* size;
    } cases[] = {
        // 5 columns of 33.72 mm graphics, 6 rows on A4, 5 on Letter.
        {{}, 7, "595.276 x 841.89 pts (A4)"},
        {{"--paper", "letter"}, 8, "612 x 792 pts (letter)"},
        {{"--per-page", "12"}, 17, "595.276 x 841.89 pts (A4)"},
        // 2 columns of 90.3 mm graphics, 2 rows.
        {{"--columns", "2"}, 50, "595.276 x 841.89 pts (A4)"},
        // 3 columns of 50 mm graphics, 4 rows.
        {{"--print-width", "50mm"}, 17, "595.276 x 841.89 pts (A4)"},
        // 6 columns of 1 in graphics, 7 rows.
        {{"--print-width", "1in"}, 5, "595.276 x 841.89 pts (A4)"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string out = "o" + std::to_string(i++);
        std::vector<std::string> args{"sheet", "-q", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("BIG");
        SCOPED_TRACE(out);
        expect_run(dir, args, {0, "", ""});
        std::string pdf = dir / (out + "/BIG.pdf");
        expect_qpdf_check(pdf);
        EXPECT_EQ(pdf_pages(pdf), c.pages);
        EXPECT_NE(poppler("pdfinfo", {}, pdf).find(c.size), std::string::npos);
        std::string plain = poppler("pdftotext", {}, pdf);
        for (unsigned p = 1; p <= c.pages; ++p)
            EXPECT_NE(plain.find("Page " + std::to_string(p) + " of " + std::to_string(c.pages)), std::string::npos) << p;
        EXPECT_NE(plain.find("200 G199"), std::string::npos);
    }
    // Every word is in a font of 12 points, whose capitals are 3 mm tall
    // (0.718 of it): pdftotext boxes it 0.925 of its size tall.
    std::string boxes = poppler("pdftotext", {"-bbox"}, dir / "o0/BIG.pdf");
    unsigned words = 0;
    for (std::size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
        double x0, y0, x1, y1;
        ASSERT_EQ(std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                              &x1, &y1),
                  4);
        EXPECT_GE(y1 - y0, 10.9);
        ++words;
    }
    EXPECT_GT(words, 400u);
}

// -f svg: one SVG file a page, drawn with the same layout.
TEST(CardtoolsSheet, SvgPagesOneFileAPage)
{
    NEED_TOOLS("rsvg-convert", "pngtopnm");
    TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fixture::write_library(dir / "HEARTS", lib);
    expect_run(dir, {"sheet", "-q", "-f", "svg", "--per-page", "2", "-o", "s", "HEARTS"}, {0, "", ""});
    expect_run(dir, {"sheet", "-n", "-f", "svg", "--per-page", "2", "-o", "t", "HEARTS"},
               {0, "t/HEARTS-1.svg\nt/HEARTS-2.svg\n", ""});
    Tree t;
    add_library(t, "HEARTS", lib);
    for (const char* page : {"s/HEARTS-1.svg", "s/HEARTS-2.svg"})
        t[page] = exact(fixture::read_file(dir / page));
    expect_tree(dir, t);
    Bytes one_bytes = fixture::read_file(dir / "s/HEARTS-1.svg"), two_bytes = fixture::read_file(dir / "s/HEARTS-2.svg");
    std::string one(one_bytes.begin(), one_bytes.end()), two(two_bytes.begin(), two_bytes.end());
    EXPECT_EQ(one.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210.000mm\" height=\"297.000mm\"", 0), 0u);
    for (const char* label : {">Page 1 of 2<", ">1 HEART<", ">2 MY DOG<", ">HEARTS.png<"})
        EXPECT_NE(one.find(label), std::string::npos) << label;
    for (const char* label : {">Page 2 of 2<", ">3 Star!<"})
        EXPECT_NE(two.find(label), std::string::npos) << label;
    EXPECT_EQ(one.find("Star!"), std::string::npos);
    // Drawn (A4 at 1 pixel a millimetre), it shows black pixels.
    images::Grid g = images::svg_grid(dir / "s/HEARTS-1.svg", 210, 297);
    EXPECT_GT(std::count(g.black.begin(), g.black.end(), true), 500);
}

// A length of an SVG page in millimetres, "W.TTTmm" with three digits of
// thousandths, in micrometres; -1 when it is not written so.
long thousandths(const std::string& text)
{
    std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || text.size() != dot + 6 || text.substr(dot + 4) != "mm")
        return -1;
    long v = 0;
    for (std::size_t i = 0; i < dot + 4; ++i) {
        if (i == dot)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// An SVG page's size in millimetres is its viewBox (in micrometres)
// written as a decimal, and the paper's: A4 is 210 x 297 mm, Letter
// 215.9 x 279.4 mm, whose thousandths start with a zero.
TEST(CardtoolsSheet, ItsSizeInMillimetresIsItsViewBox)
{
    struct Case {
        const char* paper;
        unsigned count;
        long width, height;
    } cases[] = {{"a4", 1, 210000, 297000}, {"letter", 3, 215900, 279400}, {"a4", 131, 210000, 297000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TempDir dir;
        fixture::write_library(dir / "LIB", fixture::make_library(fixture::numbered_graphics(c.count), 1));
        expect_run(dir, {"sheet", "-q", "-f", "svg", "--paper", c.paper, "LIB"}, {0, "", ""});
        Bytes svg = fixture::read_file(dir / "LIB-1.svg");
        std::string text(svg.begin(), svg.end());
        char width[32] = "", height[32] = "";
        long box_w = 0, box_h = 0;
        ASSERT_EQ(std::sscanf(text.c_str(),
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%31[^\"]\" height=\"%31[^\"]\" "
                              "viewBox=\"0 0 %ld %ld\">",
                              width, height, &box_w, &box_h),
                  4);
        EXPECT_EQ(thousandths(width), box_w) << width;
        EXPECT_EQ(thousandths(height), box_h) << height;
        EXPECT_EQ(box_w, c.width);
        EXPECT_EQ(box_h, c.height);
    }
}

TEST(CardtoolsCommandLine, ErrorsHelpAndVersion)
{
    TempDir dir;
    fixture::write_file(dir / "text.png", harness::bytes("hello, this is not a library\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start, err;
    } cases[] = {
        {{"--version"}, 0, "cardtools " CARD_VERSION "\n", ""},
        {{"export", "--help"}, 0, "Write every graphic to a file of its own\nUsage: cardtools export [OPTIONS] PATH...\n", ""},
        {{"list", "--help"}, 0, "Show each library", ""},
        {{"check", "--help"}, 0, "Read every graphic", ""},
        {{"sheet", "--help"}, 0, "Write a printable catalogue", ""},
        {{"sheet", "--print-width", "200mm", "x"}, 2, "",
         "cardtools: a graphic 200 mm wide does not fit a page inside its margins\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"sheet", "--per-page", "500", "x"}, 2, "",
         "cardtools: at most 120 graphics fit a page\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"sheet", "--per-page", "5", "--columns", "2", "x"}, 2, "", ""},
        {{"sheet", "--paper", "a3", "x"}, 2, "", ""},
        {{"export", "--print-width", "2ft", "x"}, 2, "", ""},
        {{"export", "--print-width", "0", "x"}, 2, "", ""},
        {{"export", "--print-width", "0.5mm", "x"}, 2, "", ""},
        {{"export", "-f", "gif", "x"}, 2, "", "cardtools: --format: gif not in {png,svg,img,pbm}\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"export", "-f", "g\x1bif", "x"}, 2, "", "cardtools: --format: g\\x1bif not in {png,svg,img,pbm}\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{}, 2, "", "cardtools: A subcommand is required\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n"},
        {{"export", "--scale", "0", "x"}, 2, "", ""},
        {{"export", "-j", "0", "x"}, 2, "", ""},
        {{"export"}, 2, "", ""},
        {{"export", "text.png"}, 1, "", "cardtools: text.png: not a graphics library (its header is not one)\n"},
        {{"export", "missing"}, 1, "", "cardtools: missing: no such library, file or folder\n"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        harness::RunResult r = run_tools(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
        if (c.out_start.empty()) {
            EXPECT_EQ(r.out, "");
        }
        if (!c.err.empty() || c.status != 2) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(r.err.substr(0, 11), "cardtools: ");
        }
    }
}

// Every option of each subcommand, in the order the help lists them, with
// its type, its choices and its default: the help of each, whole.
TEST(CardtoolsCommandLine, EachSubcommandsHelpInFull)
{
    TempDir dir;
    struct Case {
        const char* command;
        const char* help;
    } cases[] = {
        {"export", R"(Write every graphic to a file of its own
Usage: cardtools export [OPTIONS] PATH...

Positionals:
  PATH TEXT ... REQUIRED      Libraries and folders

Options:
  -h,--help                   Print this help message and exit
  -f,--format TEXT:{png,svg,img,pbm}=png
                              File format: png, svg, img or pbm
  -r,--resolution l|m|h|all:{l,m,h,L,M,H,all}
                              Resolution: l (88 x 52), m (176 x 104) or h (352 x 208), or all: each the library holds, in subfolders l/, m/ and h/; default: the highest the library holds
  --shape TEXT:{true,square}=true
                              true: 61 x 88 micrometre pixels as 2 x 3 blocks; square: one pixel each
  --scale UINT:UINT in [1 - 16]=1
                              Enlarge by whole-number blocks, 1 to 16
  --transparent               Make white transparent (PNG, SVG)
  --print-width LENGTH        Printed width of each graphic (PNG pHYs, SVG width and height), in mm or with in; its height follows its true shape; default: 50mm
  -o,--output DIR             Output folder (default: the current folder)
  -j,--jobs UINT:UINT in [1 - 1024]
                              Libraries worked on at once (default: every core)
  --overwrite                 Replace files already there (atomically)
  -n,--dry-run                Print what would be written; write nothing
  -q,--quiet                  No progress bar
  --manifest                  Write library.json beside the files: the order, names, header and resolutions, for pack
  --zip-safe                  Names that differ in more than letter case, and no device names (CON, NUL, ...)

)"},
        {"list", R"(Show each library's resolutions, graphics and file names
Usage: cardtools list [OPTIONS] PATH...

Positionals:
  PATH TEXT ... REQUIRED      Libraries and folders

Options:
  -h,--help                   Print this help message and exit
  --json                      One JSON array, one object per library
  --zip-safe                  File names as export --zip-safe gives them

)"},
        {"check", R"(Read every graphic at every resolution and report each fault
Usage: cardtools check [OPTIONS] PATH...

Positionals:
  PATH TEXT ... REQUIRED      Libraries and folders

Options:
  -h,--help                   Print this help message and exit
  -j,--jobs UINT:UINT in [1 - 1024]
                              Libraries worked on at once (default: every core)
  -q,--quiet                  No progress bar

)"},
        {"sheet", R"(Write a printable catalogue per library: a PDF, or an SVG file a page
Usage: cardtools sheet [OPTIONS] PATH...

Positionals:
  PATH TEXT ... REQUIRED      Libraries and folders

Options:
  -h,--help                   Print this help message and exit
  -f,--format TEXT:{pdf,svg}=pdf
                              pdf: one file of every page; svg: one file a page
  -r,--resolution l|m|h:{l,m,h,L,M,H}
                              Resolution: l (88 x 52), m (176 x 104) or h (352 x 208); default: the highest the library holds
  --paper TEXT:{a4,letter}=a4 a4 or letter
  --print-width LENGTH Excludes: --columns --per-page
                              Printed width of each graphic; as many columns as fit
  --columns UINT:UINT in [1 - 12] Excludes: --print-width --per-page
                              Graphics a row (default: 5)
  --per-page UINT:UINT in [1 - 1000] Excludes: --print-width --columns
                              Graphics a page, as large as that lets them be
  -o,--output DIR             Output folder (default: the current folder)
  -j,--jobs UINT:UINT in [1 - 1024]
                              Libraries worked on at once (default: every core)
  --overwrite                 Replace catalogues already there (atomically)
  -n,--dry-run                Print what would be written; write nothing
  -q,--quiet                  No progress bar

)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        expect_run(dir, {c.command, "--help"}, {0, c.help, ""});
    }
}

// Runs cardtools in `dir` with standard error on a new terminal (standard
// output on /dev/null) and returns what the terminal showed and the status.
std::pair<std::string, int> run_on_terminal(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>(cardtools.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {"forkpty failed", -1};
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the program has ended and closed the terminal
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {shown, status};
}

// Ended from outside while a file is written (the write waits, as on a
// hung disk: the preloaded fault library holds it), an export leaves
// every file it finished and nothing of the one it had begun: neither
// the file nor, with --overwrite, its temporary file, and the file that
// was to be replaced stays as it was. It dies by the signal.
TEST(CardtoolsSignals, AWriteEndedFromOutsideLeavesNoPartOfItsFile)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "a preloaded library and POSIX signals: the Linux build alone";
    NEED_TOOLS("pngtopnm");
    fixture::Library lib = fixture::three_graphics();
    for (bool overwrite : {false, true}) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(overwrite ? "--overwrite, " : "") + ::strsignal(signal));
            TempDir dir;
            fixture::write_library(dir / "HEARTS", lib);
            fs::create_directories(dir / "HEARTS");
            if (overwrite)
                fixture::write_file(dir / "HEARTS/MY_DOG.png", harness::bytes("mine"));
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (::chdir(dir.path.c_str()) != 0)
                    ::_exit(126);
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
                for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                    std::signal(s, SIG_DFL);
                // "MY_" is in MY_DOG.png and in its temporary name, ".MY_"
                // and six letters, but in no other file of the run.
                harness::preload_fault(CARD_FAULT_SHIM, "stall:MY_");
                ::alarm(60);
                const char* args[] = {cardtools.c_str(), "export", "-j", "1", overwrite ? "--overwrite" : "-q",
                                      "HEARTS", nullptr};
                ::execv(args[0], const_cast<char**>(args));
                ::_exit(127);
            }
            // Wait for the file whose write is held.
            bool begun = false;
            for (int i = 0; i < 20000 && !begun; ++i) {
                for (const auto& e : fs::directory_iterator(dir / "HEARTS"))
                    begun = begun || e.path().filename().string().starts_with(overwrite ? ".MY_" : "MY_");
                if (!begun)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(begun) << "the held file never appeared";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(pid, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            Tree t;
            add_library(t, "HEARTS", lib);
            t["HEARTS/HEART.png"] = picture(Expect::png, lib.graphics[0], 'H');
            if (overwrite)
                t["HEARTS/MY_DOG.png"] = exact(harness::bytes("mine"));
            expect_tree(dir, t);
        }
    }
}

// The bar shows on a terminal, with the libraries and graphics done, moves
// while a large library is written, and is cleared at the end; anywhere
// else (and with -q) nothing but the messages goes to standard error.
TEST(CardtoolsProgress, ABarOnATerminalOnlyThatCountsLibrariesAndGraphics)
{
    TempDir dir;
    harness::put_library(dir, fixture::make_library(fixture::numbered_graphics(200)), "BIG");
    harness::put_library(dir, fixture::three_graphics(), "SMALL");

    auto [shown, status] = run_on_terminal(dir, {"export", "-j", "1", "-f", "svg", "-o", "a", "BIG", "SMALL"});
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("] 0/2 libraries, 0 graphics"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 1/2 libraries, 200 graphics"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 2/2 libraries, 203 graphics"), std::string::npos) << shown;
    // Drawn while the 200 graphics of the first library were written too.
    bool within = false;
    for (std::size_t at = shown.find("0/2 libraries, "); at != std::string::npos;
         at = shown.find("0/2 libraries, ", at + 1)) {
        unsigned long graphics = std::strtoul(shown.c_str() + at + 15, nullptr, 10);
        within = within || (graphics > 0 && graphics < 200);
    }
    EXPECT_TRUE(within) << shown;
    // The last thing on the terminal clears the line.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;

    auto [quiet, quiet_status] = run_on_terminal(dir, {"export", "-q", "-o", "b", "SMALL"});
    EXPECT_TRUE(WIFEXITED(quiet_status) && WEXITSTATUS(quiet_status) == 0) << quiet;
    EXPECT_EQ(quiet, "");

    harness::RunResult piped = run_tools(dir, {"export", "-o", "c", "BIG", "SMALL"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// Collections that try to get out of the output folder or to merge two
// libraries in one folder. Two small libraries tell the folders apart by
// their bitmaps: every folder under -o holds the graphics of one library,
// every input stays as it was, nothing else is written, and -j 1 and -j 8
// give the same.
namespace hostile {

const fixture::Library& library(int which)
{
    static const fixture::Library a =
        fixture::make_library({fixture::make_graphic("APPLE", 11), fixture::make_graphic("ANT", 12)});
    static const fixture::Library b =
        fixture::make_library({fixture::make_graphic("BEAR", 21), fixture::make_graphic("BEE", 22)});
    return which == 0 ? a : b;
}

struct Put {
    std::string data;   // the data file; ".dat": an old library's records
    std::string names;  // its names file, "" for none
    int lib;            // 0 or 1
};

struct Out {
    std::string folder;  // under out/
    int data;            // whose bitmaps
    int names;           // whose names; -1: none (UNNAMED-001 on)
};

struct Case {
    const char* what;
    bool windows_too;  // also for the Windows build (a file system that tells case apart is not needed)
    std::vector<std::string> folders;  // made first
    std::vector<Put> puts;
    std::vector<std::string> args;  // after "export -q -f pbm -r l -o out"
    std::vector<Out> outs;
    int status;
    std::string err;
};

void put_files(const TempDir& dir, const Case& c, Tree& t)
{
    for (const std::string& f : c.folders)
        fs::create_directories(dir / f);
    for (const Put& p : c.puts) {
        const fixture::Library& lib = library(p.lib);
        Bytes data = p.data.ends_with(".dat") ? fixture::old_data(lib) : fixture::data_file(lib);
        fixture::write_file(dir / p.data, data);
        t[p.data] = exact(data);
        if (!p.names.empty()) {
            fixture::write_file(dir / p.names, fixture::names_file(lib));
            t[p.names] = exact(fixture::names_file(lib));
        }
    }
}

void add_outs(Tree& t, const std::vector<Out>& outs, const std::string& ext)
{
    for (const Out& o : outs) {
        const fixture::Library& data = library(o.data);
        for (std::size_t i = 0; i < 2; ++i) {
            std::string name = o.names < 0 ? "UNNAMED-00" + std::to_string(i + 1)
                               : o.names == 0 ? (i ? "ANT" : "APPLE")
                                              : (i ? "BEE" : "BEAR");
            t["out/" + o.folder + "/" + name + ext] = picture(Expect::pbm, data.graphics[i], 'L');
        }
    }
}

}  // namespace hostile

TEST(CardtoolsHostile, EveryLibraryGetsAFolderOfItsOwnUnderTheOutputFolder)
{
    using hostile::Case;
    bool windows = std::getenv("CARD_PROGRAM_WRAPPER") != nullptr;
    const Case cases[] = {
        // A base name of dots would be the output folder itself or its
        // parent: "...png" and "..png" get "__" and "_"; --overwrite
        // replaces nothing outside.
        {"dotted base names", true, {"c"},
         {{"c/PARTY.png", "c/PARTY.pnm", 0}, {"c/...png", "c/...pnm", 1}, {"c/..png", "c/..pnm", 1}},
         {"--overwrite", "c"}, {{"PARTY", 0, 0}, {"__", 1, 1}, {"_", 1, 1}}, 0, ""},
        {"one base name in two folders", true, {"a", "b"},
         {{"a/LIB.png", "a/LIB.pnm", 0}, {"b/LIB.png", "b/LIB.pnm", 1}},
         {"a/LIB", "b/LIB"}, {{"LIB", 0, 0}, {"LIB-2", 1, 1}}, 0, ""},
        // LIB.PNG sorts first; both take LIB.pnm.
        {"LIB.png beside LIB.PNG", false, {"c"},
         {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/LIB.PNG", "", 1}},
         {"c"}, {{"LIB", 1, 0}, {"LIB-2", 0, 0}}, 0, ""},
        {"an old library beside a library", true, {"c"},
         {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/LIB.dat", "c/LIB.nam", 1}},
         {"c"}, {{"LIB", 1, 1}, {"LIB-2", 0, 0}}, 0, ""},
        // "LIB-2" is the folder of the library of that name: the next number.
        {"a folder that is taken by the number", true, {"c"},
         {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/LIB.dat", "c/LIB.nam", 1}, {"c/LIB-2.png", "c/LIB-2.pnm", 1}},
         {"c"}, {{"LIB-2", 1, 1}, {"LIB", 1, 1}, {"LIB-3", 0, 0}}, 0, ""},
        // Windows drops the dot at the end of "LIB.": it would be LIB.
        {"LIB..png beside LIB.png, --zip-safe", true, {"c"},
         {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/LIB..png", "c/LIB..pnm", 1}},
         {"--zip-safe", "c"}, {{"LIB_", 1, 1}, {"LIB", 0, 0}}, 0, ""},
        {"LIB..png beside LIB.png, exact", false, {"c"},
         {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/LIB..png", "c/LIB..pnm", 1}},
         {"c"}, {{"LIB.", 1, 1}, {"LIB", 0, 0}}, 0, ""},
        {"letter case and device names, --zip-safe", false, {"c/CON", "c/sub. "},
         {{"c/Hearts.png", "c/Hearts.pnm", 0}, {"c/HEARTS.png", "c/HEARTS.pnm", 1}, {"c/CON/nul.png", "c/CON/nul.pnm", 0},
          {"c/sub. /aux.x.png", "c/sub. /aux.x.pnm", 1}},
         {"--zip-safe", "c"}, {{"_CON/_nul", 0, 0}, {"HEARTS", 1, 1}, {"Hearts-2", 0, 0}, {"sub__/_aux.x", 1, 1}}, 0, ""},
        {"letter case and device names, exact", false, {"c/CON"},
         {{"c/Hearts.png", "c/Hearts.pnm", 0}, {"c/HEARTS.png", "c/HEARTS.pnm", 1}, {"c/CON/nul.png", "c/CON/nul.pnm", 0}},
         {"c"}, {{"CON/nul", 0, 0}, {"HEARTS", 1, 1}, {"Hearts", 0, 0}}, 0, ""},
        // The folder beside a data file of its name is searched too; a
        // library in it of the same name gets a folder of its own.
        {"a folder beside its library", true, {"LIB/sub"},
         {{"LIB.png", "LIB.pnm", 0}, {"LIB/LIB.png", "LIB/LIB.pnm", 1}, {"LIB/sub/X.png", "LIB/sub/X.pnm", 1}},
         {"LIB"}, {{"LIB", 0, 0}, {"LIB-2", 1, 1}, {"sub/X", 1, 1}}, 0, ""},
        // A base name that holds a dot is cut at its last dot alone.
        {"a dot in a base name", true, {"c"},
         {{"c/A.B.png", "c/A.B.pnm", 0}, {"c/C.D.E.png", "", 1}},
         {"c/A.B", "c/C.D.E.png"}, {{"A.B", 0, 0}, {"C.D.E", 1, -1}}, 1,
         "cardtools: c/C.D.E.png: no names file (C.D.E.pnm); the graphics are named UNNAMED-001 on\n"},
    };
    for (const Case& c : cases) {
        if (windows && !c.windows_too)
            continue;
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            TempDir dir;
            Tree t;
            hostile::put_files(dir, c, t);
            std::vector<std::string> args{"export", "-q", "-j", jobs, "-f", "pbm", "-r", "l", "-o", "out"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            expect_run(dir, args, {c.status, "", c.err});
            hostile::add_outs(t, c.outs, ".pbm");
            expect_tree(dir, t);
        }
    }
}

// The sheets are planned the same way: one file per library, all under
// the output folder.
TEST(CardtoolsHostile, EverySheetIsALibrarysOwnUnderTheOutputFolder)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "names of dots and letter case: the Linux build alone";
    TempDir dir;
    Tree t;
    hostile::Case c{"", false, {"c/a", "c/b"},
                    {{"c/...png", "c/...pnm", 0}, {"c/..png", "c/..pnm", 1}, {"c/a/LIB.png", "c/a/LIB.pnm", 0},
                     {"c/LIB.PNG", "c/LIB.pnm", 1}, {"c/LIB.png", "", 0}, {"c/b/LIB.png", "c/b/LIB.pnm", 1}},
                    {}, {}, 0, ""};
    hostile::put_files(dir, c, t);
    expect_run(dir, {"sheet", "-q", "-n", "-o", "out", "c", "c/a/LIB", "c/b/LIB"},
               {0, "out/__.pdf\nout/_.pdf\nout/LIB.pdf\nout/LIB-2.pdf\nout/a/LIB.pdf\nout/b/LIB.pdf\nout/LIB-3.pdf\nout/LIB-4.pdf\n",
                ""});
    expect_run(dir, {"sheet", "-q", "--overwrite", "-o", "out", "c", "c/a/LIB", "c/b/LIB"}, {0, "", ""});
    for (const char* f : {"__", "_", "LIB", "LIB-2", "a/LIB", "b/LIB", "LIB-3", "LIB-4"})
        t[std::string("out/") + f + ".pdf"] = present();
    expect_tree(dir, t);
}

// A folder under the output folder that is a link, the library's own or
// one it would be mirrored under, is refused with or without --overwrite:
// nothing is written through it, and the others go on.
TEST(CardtoolsHostile, NothingIsWrittenThroughALinkedFolder)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "links as Linux makes them: the Linux build alone";
    for (const char* command : {"export", "sheet"}) {
        for (bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(command) + (overwrite ? " --overwrite" : ""));
            TempDir dir;
            Tree t;
            hostile::Case c{"", false, {"c/sub", "elsewhere", "out"},
                            {{"c/LIB.png", "c/LIB.pnm", 0}, {"c/sub/X.png", "c/sub/X.pnm", 1}, {"c/Y.png", "c/Y.pnm", 1},
                             {"c/Z.png", "c/Z.pnm", 0}},
                            {}, {}, 0, ""};
            hostile::put_files(dir, c, t);
            // A file where a library's folder would be is no folder either.
            fixture::write_file(dir / "out/Z", harness::bytes("mine"));
            t["out/Z"] = exact(harness::bytes("mine"));
            fixture::write_file(dir / "elsewhere/APPLE.pbm", harness::bytes("theirs"));
            t["elsewhere/APPLE.pbm"] = exact(harness::bytes("theirs"));
            fs::create_symlink("../elsewhere", dir / "out/LIB");
            fs::create_symlink("../elsewhere", dir / "out/sub");
            t["elsewhere"] = present();  // the two links, as listing() resolves them
            std::vector<std::string> args{command, "-q", "-o", "out", "c"};
            if (command == std::string("export"))
                args.insert(args.begin() + 1, {"-f", "pbm", "-r", "l"});
            if (overwrite)
                args.insert(args.begin() + 1, "--overwrite");
            std::string err = command == std::string("export") ? "cardtools: out/LIB: is a link; nothing is written through it\n"
                                                                 "cardtools: out/Z: cannot make the folder: not a folder\n"
                                                               : "";
            err += "cardtools: out/sub: is a link; nothing is written through it\n";
            expect_run(dir, args, {1, "", err});
            if (command == std::string("export"))
                hostile::add_outs(t, {{"Y", 1, 1}}, ".pbm");
            else
                t["out/LIB.pdf"] = t["out/Y.pdf"] = t["out/Z.pdf"] = present();
            expect_tree(dir, t);
            EXPECT_TRUE(fs::is_symlink(dir / "out/LIB"));
            EXPECT_EQ(listing(dir / "elsewhere").size(), 1u);
        }
    }
}

// A FIFO, a device, a folder or a link that leads nowhere at the name of
// a data file or a names file is named as what it is, never read, and
// never taken for a missing file.
TEST(CardtoolsHostile, WhatStandsAtALibrarysNameIsNamed)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "FIFOs and links as Linux makes them: the Linux build alone";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::vector<std::string> args;
        Outcome want;
    } cases[] = {
        {"a FIFO at the base name's data file", [](const TempDir& d) { ::mkfifo((d / "X.png").c_str(), 0644); },
         {"check", "X"}, {1, "", "cardtools: X.png: not a graphics library (it is a FIFO)\n"}},
        {"a FIFO named as the data file", [](const TempDir& d) { ::mkfifo((d / "X.png").c_str(), 0644); },
         {"export", "X.png"}, {1, "", "cardtools: X.png: not a graphics library (it is a FIFO)\n"}},
        {"a device", [](const TempDir& d) { fs::create_symlink("/dev/null", d / "X.pog"); },
         {"list", "X"}, {1, "", "cardtools: X.pog: not a graphics library (it is a device)\n"}},
        {"a FIFO and a link that leads nowhere in a folder",
         [](const TempDir& d) {
             fs::create_directories(d / "c");
             fixture::write_library(d / "c/GOOD", hostile::library(0));
             ::mkfifo((d / "c/F.PNG").c_str(), 0644);
             fs::create_symlink("nowhere", d / "c/L.pog");
         },
         {"check", "c"},
         {1, "c/GOOD.png: ok\n",
          "cardtools: c/F.PNG: not a graphics library (it is a FIFO)\n"
          "cardtools: c/L.pog: not a graphics library (it is a link that leads nowhere)\n"}},
        {"a FIFO at the names file",
         [](const TempDir& d) {
             fixture::write_file(d / "N.png", fixture::data_file(hostile::library(0)));
             ::mkfifo((d / "N.pnm").c_str(), 0644);
         },
         {"check", "N"}, {1, "N.png: no names file (N.pnm is a FIFO)\n", ""}},
        {"a folder at the names file",
         [](const TempDir& d) {
             fixture::write_file(d / "N.png", fixture::data_file(hostile::library(0)));
             fs::create_directories(d / "N.PNM");
         },
         {"export", "-n", "N.png"},
         {1, "N/UNNAMED-001.png\nN/UNNAMED-002.png\n",
          "cardtools: N.png: no names file (N.PNM is a folder); the graphics are named UNNAMED-001 on\n"}},
        {"a FIFO at an old library's names file",
         [](const TempDir& d) {
             fs::create_directories(d / "c");
             fixture::write_file(d / "c/OLD.dat", fixture::old_data(hostile::library(0)));
             ::mkfifo((d / "c/OLD.nam").c_str(), 0644);
         },
         {"check", "c"}, {1, "c/OLD.dat: no names file (OLD.nam is a FIFO)\n", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        expect_run(dir, c.args, c.want);
    }
}

// A folder or a file that cannot be read, run as an ordinary user (as
// nobody when the tests run as root), is reported by name, with status 1,
// from every subcommand; the rest is still done.
TEST(CardtoolsHostile, AnUnreadableFolderOrFileIsReported)
{
    if (std::getenv("CARD_PROGRAM_WRAPPER") != nullptr)
        GTEST_SKIP() << "file modes and users: the Linux build alone";
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        std::string setpriv = harness::find_on_path("setpriv");
        if (setpriv.empty()) {
            if (harness::in_ci())
                FAIL() << "setpriv is needed to run as an ordinary user";
            GTEST_SKIP() << "no setpriv to run as an ordinary user";
        }
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", cardtools};
    }
    TempDir dir;
    fs::create_directories(dir / "c/locked");
    fixture::write_library(dir / "c/GOOD", hostile::library(0));
    fixture::write_library(dir / "c/locked/HIDDEN", hostile::library(1));
    fixture::write_library(dir / "c/SECRET", hostile::library(1));
    fixture::write_library(dir / "c/UNNAMED", hostile::library(1));
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir / "c", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    fs::permissions(dir / "c/locked", fs::perms::none);
    fs::permissions(dir / "c/SECRET.png", fs::perms::none);
    fs::permissions(dir / "c/UNNAMED.pnm", fs::perms::none);
    const std::string faults = "cardtools: c/SECRET.png: cannot read: Permission denied\n"
                               "cardtools: c/UNNAMED.pnm: cannot read: Permission denied\n"
                               "cardtools: c/locked: cannot read the folder: Permission denied\n";
    struct Case {
        std::vector<std::string> args;
        Outcome want;
    } cases[] = {
        {{"check", "-q", "c"}, {1, "c/GOOD.png: ok\n", faults}},
        {{"list", "c"}, {1, "c/GOOD.png: 2 graphics, resolutions l m h\n    1  APPLE     APPLE\n    2  ANT       ANT\n", faults}},
        {{"export", "-q", "-n", "c"}, {1, "GOOD/APPLE.png\nGOOD/ANT.png\n", faults}},
        {{"sheet", "-q", "-n", "c"}, {1, "GOOD.pdf\n", faults}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = prefix;
        args.insert(args.end(), c.args.begin(), c.args.end());
        harness::RunResult r = harness::run(dir.path, prefix.empty() ? cardtools : harness::find_on_path("setpriv"), args);
        EXPECT_EQ(r.status, c.want.status);
        EXPECT_EQ(r.out, c.want.out);
        EXPECT_EQ(r.err, c.want.err);
    }
    fs::permissions(dir / "c/locked", fs::perms::owner_all);
}

}  // namespace

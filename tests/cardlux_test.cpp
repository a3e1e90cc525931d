// cardlux, run as a program in fresh temporary directories.
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using fixture::Bytes;
using fixture::bitmap;
using fixture::three_graphics;
using harness::Files;
using harness::put_library;

namespace {

// Each whole-output comparison below starts with this banner, error cases included, so cardlux
// must print it before it judges its input.
const std::string& banner = expected::cardlux_banner;
// The file names that the graphics of three_graphics() receive, in library order and with their
// .img extension. Where just some graphics are expected, a test takes the first few of these.
const std::vector<std::string>& three_names = programs::three_names;

// Starts cardlux with dir as its working folder. The library "B" in the arguments is therefore
// looked up there, and the images land beside it, where the tests then compare the folder's
// content. The options matter to one test alone, which has the folder removed.
harness::RunResult run(const harness::TempDir& dir, const std::vector<std::string>& args,
                       harness::RunOptions options = {})
{
    return programs::run(programs::cardlux, dir, args, options);
}

// The two data files are given different fates: a good one and one that is refused. The exit
// status and the file named in the message then tell which of them was opened.
TEST(CardluxOpen, APngIsPreferredToAPogAndAPogIsUsedAlone)
{
    fixture::Library good = three_graphics();
    fixture::Library bad = good;
    // A 1 in header byte 2 is enough to have the file refused as the wrong type, while the rest of
    // the copy stays the same as the good library.
    bad.header[2] = 1;
    {
        harness::TempDir dir;
        fixture::write_library(dir / "B", good);
        // If cardlux opened this one in place of B.png, the run would end with status 1 and a
        // message naming B.pog.
        fixture::write_file(dir / "B.pog", fixture::data_file(bad));
        auto r = run(dir, {"B", "L"});
        EXPECT_EQ(r.status, 0) << r.out;
    }
    {
        harness::TempDir dir;
        fixture::write_file(dir / "B.pog", fixture::data_file(bad));
        // The names file is in place, so the data file's header is the one thing left to complain
        // about.
        fixture::write_file(dir / "B.pnm", fixture::names_file(bad));
        auto r = run(dir, {"B", "L"});
        EXPECT_EQ(r.out, banner + "Wrong file type:  B.pog\n");
        EXPECT_EQ(r.status, 1);
    }
    {
        // Upper-case extensions, as copied from an old disk.
        harness::TempDir dir;
        fixture::write_file(dir / "B.PNG", fixture::data_file(good));
        fixture::write_file(dir / "B.PNM", fixture::names_file(good));
        auto r = run(dir, {"B", "L"});
        EXPECT_EQ(r.status, 0) << r.out;
        // The status alone would not show that a graphic was written, so the first image is looked
        // for as well. It has a lower-case extension although the inputs have upper-case ones.
        EXPECT_EQ(harness::entries(dir.path).count("HEART.img"), 1u);
    }
}

// Several rows break two rules at once, and the message expected shows which check comes first.
// Flags of exactly 1 with M or H give the advice to use L even when byte 2 is 1 or the count is
// 201; with L the same two headers are the wrong file type.
TEST(CardluxHeader, MessagesInTheirOrder)
{
    const std::string test_a =
        "B.png does not contain medium or high resolution graphics\nTry again with the L option.\n";
    const std::string wrong = "Wrong file type:  B.png\n";
    // The flags are a sum: 1 for low, 2 for medium, 4 for high. So 5 (1 + 4) lacks medium and 3 (1
    // + 2) lacks high. Flags above 7, a byte 2 other than 0 and a count above 200 are the wrong
    // file type, and {7, 0, 201, "H"} shows this where all three resolutions are claimed.
    struct Case {
        std::uint8_t flags, byte2, count;
        const char* letter;
        std::string message;
    } cases[] = {
        {1, 0, 3, "M", test_a},
        {1, 0, 3, "h", test_a},
        {1, 1, 3, "H", test_a},
        {1, 0, 201, "M", test_a},
        {1, 0, 201, "L", wrong},
        {1, 1, 3, "L", wrong},
        {8, 0, 3, "L", wrong},
        {0xFF, 0, 3, "H", wrong},
        {7, 0, 201, "H", wrong},
        {7, 2, 3, "M", wrong},
        {0, 0, 3, "L", "B.png does not contain low resolution graphics\n"},
        {6, 0, 3, "L", "B.png does not contain low resolution graphics\n"},
        {0, 0, 3, "M", "B.png does not contain medium resolution graphics\n"},
        {5, 0, 3, "M", "B.png does not contain medium resolution graphics\n"},
        {3, 0, 3, "H", "B.png does not contain high resolution graphics\n"},
        {2, 0, 3, "H", "B.png does not contain high resolution graphics\n"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        // The library is sound apart from the three bytes set next, so the message can only come
        // from them.
        fixture::Library lib = three_graphics();
        lib.header[3] = c.flags;
        lib.header[2] = c.byte2;
        lib.header[8] = c.count;
        Files before = put_library(dir, lib, "B");
        auto r = run(dir, {"B", c.letter});
        EXPECT_EQ(r.out, banner + c.message) << "flags " << int{c.flags} << " " << c.letter;
        EXPECT_EQ(r.status, 1);
        // A refused library must leave the folder as it was, without an empty or partial image.
        EXPECT_TRUE(check::holds(dir.path, before));
    }
}

TEST(CardluxHeader, AHeaderCutShortIsTheWrongFileType)
{
    Bytes data = fixture::data_file(three_graphics());
    // The header is 10 bytes long, so 9 is the longest cut that still leaves it incomplete and 0
    // is an empty file. The letter makes no difference, because the header must be whole before
    // its flags can be compared with it.
    for (std::size_t cut : {0u, 1u, 4u, 9u}) {
        harness::TempDir dir;
        fixture::write_file(dir / "B.png", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
        fixture::write_file(dir / "B.pnm", {});
        for (const char* letter : {"L", "M", "H"}) {
            auto r = run(dir, {"B", letter});
            EXPECT_EQ(r.out, banner + "Wrong file type:  B.png\n") << cut;
            EXPECT_EQ(r.status, 1);
        }
    }
}

// Every resolution, with the other header bytes set to show they are not
// interpreted and the arguments spelled in each accepted way.
TEST(CardluxConvert, EveryGraphicAtEveryResolution)
{
    // Only the argument's first letter counts, in either case: "Hx" is as good as "high". The rows
    // for M and H come with high_first both off and on, and the same images are expected either
    // way.
    struct Case {
        const char* argument;
        char letter;
        bool high_first;
    } cases[] = {
        {"L", 'L', false}, {"low", 'L', false}, {"m", 'M', false}, {"Medium", 'M', true},
        {"H", 'H', false}, {"h", 'H', true},    {"high", 'H', false}, {"Hx", 'H', false},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::Library lib = three_graphics();
        lib.high_first = c.high_first;
        // Bytes 2, 3 and 8 are left out because cardlux acts on them. With 0xA5 in byte 3, for
        // example, the flags would exceed 7 and the file would be refused.
        for (int b : {0, 1, 4, 5, 6, 7, 9})
            lib.header[b] = 0xA5;
        Files files = put_library(dir, lib, "B");
        auto r = run(dir, {"B", c.argument});
        EXPECT_EQ(r.out, banner + programs::progress(three_names));
        EXPECT_EQ(r.status, 0);
        // The folder must hold the library's files, unchanged, and the images, so this also
        // catches a changed input.
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, three_names, c.letter))))
            << c.argument;
    }
}

// The two ends of the range a header may give: 200 is the largest count accepted (201 is refused
// in the header test) and 0 is valid too, with status 0 and no output but the banner.
TEST(CardluxConvert, TwoHundredGraphicsAndNone)
{
    fixture::Library lib = fixture::make_library(fixture::numbered_graphics(200));
    std::vector<std::string> names;
    for (unsigned i = 0; i < 200; ++i) {
        char name[16];
        // The names are formed here independently of the program, from G0.img to G199.img, in the
        // order in which the progress lines must appear.
        std::snprintf(name, sizeof name, "G%u.img", i);
        names.push_back(name);
    }
    for (char letter : {'L', 'H'}) {
        harness::TempDir dir;
        Files files = put_library(dir, lib, "B");
        auto r = run(dir, {"B", std::string(1, letter)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner + programs::progress(names));
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, names, letter))));
    }
    for (const char* letter : {"L", "M", "H"}) {
        // A library of no graphics needs nothing after its header.
        harness::TempDir dir;
        fixture::Library empty = fixture::make_library({});
        Bytes header = fixture::data_file(empty);
        // Cut to the bare 10-byte header, the file has no resolution index. An M or H run that
        // tried to read one would meet the end of the file and fail, so a count of 0 must end the
        // work before that.
        header.resize(10);
        fixture::write_file(dir / "B.png", header);
        fixture::write_file(dir / "B.pnm", {});
        Files before = harness::entries(dir.path);
        auto r = run(dir, {"B", letter});
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(check::holds(dir.path, before));
    }
}

// The decoder's bitmap is carried from one graphic to the next, not cleared. A stream that ends
// early therefore shows the previous graphic in the rest, and the expected bitmaps are built in
// that way.
TEST(CardluxConvert, AShortStreamLeavesThePreviousGraphicsBytes)
{
    fixture::Library lib = three_graphics();
    // Graphic 1 covers only its first 40 bytes at medium resolution (32
    // bytes of 0xFF, then 8 of 0xAA), and graphic 2 has an empty block at
    // high resolution. Graphic 0's bytes from 32 on are none of those
    // values, so that a run one byte too long or too short shows.
    for (std::size_t i = 32; i < 96; ++i)
        lib.graphics[0].medium[i] = static_cast<std::uint8_t>(0x11 + i);
    lib.graphics[1].medium_stream = {0x0A, 0x52};
    // With no stream at all nothing is replaced, so graphic 2 comes out as a full copy of graphic
    // 1 at high resolution. That is why its expected bitmap is set to graphic 1's.
    lib.graphics[2].high_stream = {};
    lib.graphics[2].high = lib.graphics[1].high;
    // Graphic 1 is expected to be graphic 0 with its first 40 bytes replaced. Bytes 32 to 95 of
    // graphic 0 hold 0x31 to 0x70, so if the second run were a byte short, byte 39 would read 0x38
    // and not 0xAA.
    Bytes medium1 = lib.graphics[0].medium;
    std::fill(medium1.begin(), medium1.begin() + 32, 0xFF);
    std::fill(medium1.begin() + 32, medium1.begin() + 40, 0xAA);
    lib.graphics[1].medium = medium1;
    for (char letter : {'M', 'H'}) {
        harness::TempDir dir;
        Files files = put_library(dir, lib, "B");
        auto r = run(dir, {"B", std::string(1, letter)});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, three_names, letter))))
            << letter;
    }
    {
        // For the first graphic of a run the bytes not reached are zero.
        harness::TempDir dir;
        // A library of one graphic has no earlier bitmap to show through, which makes the
        // decoder's starting state visible.
        fixture::Library one = fixture::make_library({fixture::make_graphic("ONE", 9)});
        one.graphics[0].high_stream = {0x0A};
        Files files = put_library(dir, one, "B");
        auto r = run(dir, {"B", "H"});
        EXPECT_EQ(r.status, 0);
        Bytes high(fixture::high_size, 0);
        std::fill(high.begin(), high.begin() + 32, 0xFF);
        // The expected file is built from the bitmap written out here, since one.graphics[0].high
        // still holds the full picture that the shortened stream no longer gives.
        files["ONE.img"] = expected::img_file(high, 'H');
        EXPECT_TRUE(check::holds(dir.path, files));
    }
}

// Two things must hold at once: no byte is stored beyond the bitmap, and the next graphic is still
// found. The second needs the whole block to be consumed, not just the part that fits.
TEST(CardluxConvert, AStreamPastTheBitmapIsCutAndTheNextGraphicIsFound)
{
    fixture::Library lib = three_graphics();
    // 80 zero runs of 128 bytes describe 10240 bytes, more than a high
    // bitmap holds; the literal run at the end lies wholly past it.
    Bytes stream(80, 0xEC);
    // A high bitmap is 44 x 208 = 9152 bytes. 71 runs fill 9088 of them, the 72nd is cut after 64
    // bytes, and everything from there on, these four bytes included, must be passed over without
    // effect.
    stream.insert(stream.end(), {0x7B, 1, 2, 3});
    lib.graphics[0].high_stream = stream;
    lib.graphics[0].high = Bytes(fixture::high_size, 0);
    harness::TempDir dir;
    Files files = put_library(dir, lib, "B");
    auto r = run(dir, {"B", "H"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, three_names, 'H'))));
}

// Name records and the file names they give, written out by hand from the
// naming rule: bytes 0 to 7, cut at the first NUL or at the spaces after
// the last letter or digit, every other byte made "_"; an empty name is
// UNNAMED; a taken name gets the next number. All in one library, in
// this order. (Names that differ only in letter case are left out: on
// Windows they collide.)
TEST(CardluxNames, NameRecordsAndTheFileNamesTheyGive)
{
    // The order of the rows matters, as a name is taken once an earlier row has used it. "AB !"
    // gives AB, so the record cut at its NUL to AB becomes AB01. A number must fit within eight
    // characters: the second UNNAMED is shortened to UNNAME01, while DOG has room for DOG01.
    struct Case {
        Bytes record;
        const char* file;
    } cases[] = {
        {fixture::name_record("BIRTHDAY"), "BIRTHDAY.img"},
        {fixture::name_record("DOG"), "DOG.img"},
        {fixture::name_record("MY DOG"), "MY_DOG.img"},
        {fixture::name_record("  DOG"), "__DOG.img"},
        {fixture::name_record("HELLO!"), "HELLO_.img"},
        {fixture::name_record("AB !"), "AB.img"},
        {fixture::name_record("R&B"), "R_B.img"},
        {fixture::name_record("HAPPY BIRTHDAY"), "HAPPY_BI.img"},
        {fixture::name_record(std::string("AB\0XY", 5)), "AB01.img"},
        {fixture::name_record("ROS\x82"), "ROS_.img"},
        {fixture::name_record("ABCDEFGHIJ"), "ABCDEFGH.img"},
        {fixture::name_record(""), "UNNAMED.img"},
        {Bytes(16, 0), "UNNAME01.img"},
        {fixture::name_record("~~~~~~~~"), "________.img"},
        {fixture::name_record("-X-"), "_X_.img"},
        {fixture::name_record("z9"), "z9.img"},
        {fixture::name_record("A\tB"), "A_B.img"},
        {fixture::name_record("BIRTHDAY"), "BIRTHD01.img"},
        {fixture::name_record("DOG"), "DOG01.img"},
    };
    std::vector<fixture::Graphic> graphics;
    std::vector<std::string> files;
    for (const Case& c : cases) {
        // The graphic's position is its seed, so the bitmaps differ and an image stored under
        // another row's name would be noticed. The name "X" is a placeholder until the record is
        // set.
        graphics.push_back(fixture::make_graphic("X", static_cast<unsigned>(graphics.size())));
        graphics.back().name_record = c.record;
        files.push_back(c.file);
    }
    fixture::Library lib = fixture::make_library(graphics);
    harness::TempDir dir;
    Files before = put_library(dir, lib, "B");
    auto r = run(dir, {"B", "L"});
    EXPECT_EQ(r.out, banner + programs::progress(files));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(check::holds(dir.path, programs::with(before, programs::img_files(lib, files, 'L'))));
}

// A number can collide with a real name. The second BIRTHDAY takes BIRTHD01, so the graphic that
// is truly called BIRTHD01 finds its name in use, is cut to BIRTHD and gets 02.
TEST(CardluxNames, DuplicatesAreNumberedAndNothingIsOverwritten)
{
    fixture::Library lib = fixture::make_library({fixture::make_graphic("BIRTHDAY", 1),
                                                  fixture::make_graphic("BIRTHDAY", 2),
                                                  fixture::make_graphic("BIRTHD01", 3),
                                                  fixture::make_graphic("DOG", 4)});
    harness::TempDir dir;
    Files files = put_library(dir, lib, "B");
    auto r = run(dir, {"B", "L"});
    EXPECT_EQ(r.out, banner + expected::progress("BIRTHDAY.img") + expected::progress("BIRTHD01.img") +
                         expected::progress("BIRTHD02.img") + expected::progress("DOG.img"));
    EXPECT_EQ(r.status, 0);
    // In library order, so index i pairs a file with the bitmap of graphic i.
    const char* first[] = {"BIRTHDAY.img", "BIRTHD01.img", "BIRTHD02.img", "DOG.img"};
    for (std::size_t i = 0; i < 4; ++i)
        files[first[i]] = expected::img_file(lib.graphics[i].low, 'L');
    EXPECT_TRUE(check::holds(dir.path, files));

    // The same library again, at another resolution: every graphic gets
    // the next free number and the first run's files stay as they were.
    r = run(dir, {"B", "M"});
    EXPECT_EQ(r.out, banner + expected::progress("BIRTHD03.img") + expected::progress("BIRTHD04.img") +
                         expected::progress("BIRTHD05.img") + expected::progress("DOG01.img"));
    EXPECT_EQ(r.status, 0);
    const char* second[] = {"BIRTHD03.img", "BIRTHD04.img", "BIRTHD05.img", "DOG01.img"};
    // The medium images are added to the same map that holds the low ones, so the comparison after
    // it also proves that the first run's four files kept their bytes.
    for (std::size_t i = 0; i < 4; ++i)
        files[second[i]] = expected::img_file(lib.graphics[i].medium, 'M');
    EXPECT_TRUE(check::holds(dir.path, files));
}

TEST(CardluxNames, NinetyNineDuplicatesAndNoMore)
{
    fixture::Library lib = fixture::make_library({fixture::make_graphic("BIRTHDAY", 1)});
    harness::TempDir dir;
    fixture::write_file(dir / "BIRTHDAY.img", harness::bytes("mine"));
    // With BIRTHDAY.img and 01 to 98 in use, 99 is the one name left. Each file holds its own name
    // as text, so an overwritten one would show.
    for (int i = 1; i <= 98; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "BIRTHD%02d.img", i);
        fixture::write_file(dir / name, harness::bytes(name));
    }
    Files files = put_library(dir, lib, "B");
    auto r = run(dir, {"B", "L"});
    EXPECT_EQ(r.out, banner + expected::progress("BIRTHD99.img"));
    EXPECT_EQ(r.status, 0);
    files["BIRTHD99.img"] = expected::img_file(lib.graphics[0].low, 'L');
    EXPECT_TRUE(check::holds(dir.path, files));

    // The run before took 99, and there is no third digit to go on to. cardlux must give up with
    // status 1 and leave all the files alone.
    r = run(dir, {"B", "L"});
    EXPECT_EQ(r.out, banner + "There are too many duplicate BIRTHDAY images\n.");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(check::holds(dir.path, files));
}

// A name counts as taken whenever something stands there, whatever it is. A test that follows
// links would see nothing at DOG.img, whose target does not exist, and the image would then be
// created in the other folder.
TEST(CardluxNames, LinksDirectoriesAndUnreadableNamesAreTaken)
{
    fixture::Library lib = fixture::make_library({fixture::make_graphic("DOG", 1), fixture::make_graphic("CAT", 2),
                                                  fixture::make_graphic("COW", 3)});
    harness::TempDir dir;
    harness::TempDir elsewhere;
    fixture::write_file(elsewhere / "target", harness::bytes("keep"));
    // A dangling link must not be followed to create its target.
    ASSERT_EQ(::symlink((elsewhere / "missing").c_str(), (dir / "DOG.img").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (dir / "CAT.img").c_str()), 0);
    std::filesystem::create_directory(dir / "COW.img");
    Files files = put_library(dir, lib, "B");
    auto r = run(dir, {"B", "L"});
    EXPECT_EQ(r.out, banner + expected::progress("DOG01.img") + expected::progress("CAT01.img") +
                         expected::progress("COW01.img"));
    EXPECT_EQ(r.status, 0);
    files["DOG01.img"] = expected::img_file(lib.graphics[0].low, 'L');
    files["CAT01.img"] = expected::img_file(lib.graphics[1].low, 'L');
    files["COW01.img"] = expected::img_file(lib.graphics[2].low, 'L');
    EXPECT_TRUE(check::holds(dir.path, files));
    // Writing through CAT.img would change the text of "target", and writing through DOG.img would
    // add "missing" here.
    EXPECT_TRUE(check::holds(elsewhere.path, (Files{{"target", harness::bytes("keep")}})));
}

TEST(CardluxNames, ANamesFileThatRunsOutRepeatsTheLastName)
{
    fixture::Library lib = three_graphics();
    // The record buffer keeps its content when the names file gives nothing more. After BIRTHDAY,
    // the three bytes CAT turn it into CATTHDAY; the third graphic reads nothing, gets CATTHDAY
    // again and, as that is taken, becomes CATTHD01. With an empty file the name is empty from the
    // start, hence UNNAMED.
    struct Case {
        Bytes names;
        std::vector<std::string> outputs;
    } cases[] = {
        {fixture::name_record("DOG"), {"DOG.img", "DOG01.img", "DOG02.img"}},
        // Half a record: its bytes replace the start of the last name.
        {[] {
             Bytes n = fixture::name_record("BIRTHDAY");
             n.insert(n.end(), {'C', 'A', 'T'});
             return n;
         }(),
         {"BIRTHDAY.img", "CATTHDAY.img", "CATTHD01.img"}},
        {{}, {"UNNAMED.img", "UNNAME01.img", "UNNAME02.img"}},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_file(dir / "B.png", fixture::data_file(lib));
        fixture::write_file(dir / "B.pnm", c.names);
        Files files = harness::entries(dir.path);
        auto r = run(dir, {"B", "L"});
        std::string out = banner;
        for (std::size_t i = 0; i < 3; ++i) {
            out += expected::progress(c.outputs[i]);
            files[c.outputs[i]] = expected::img_file(lib.graphics[i].low, 'L');
        }
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(check::holds(dir.path, files));
    }
}

// The cuts are placed by the layout's offsets, not by fixed numbers, so they stay at the intended
// spots if the fixture's graphics change size.
TEST(CardluxFailures, ACutDataFileStopsTheRunAndKeepsWhatWasWritten)
{
    fixture::Library lib = three_graphics();
    Bytes data = fixture::data_file(lib);
    fixture::Layout at = fixture::layout(lib);
    // An M run meets a medium block, then a high one to skip. Cut within graphic 0's high block,
    // it has already finished graphic 0, so one file is whole. An H run skips the medium block
    // first, so a cut in graphic 1's medium block also leaves one.
    struct Case {
        const char* letter;
        std::size_t cut;
        std::size_t written;  // graphics whose files are whole
    } cases[] = {
        {"L", at.low[1].start + 100, 1},  // inside the second record
        {"L", at.low[2].start, 2},        // right before the third record
        {"M", at.index + 2, 0},           // inside the resolution index
        {"H", at.index + 6, 0},
        {"M", at.medium[0].start + 1, 0},  // inside the first block length
        {"M", (at.medium[0].start + at.medium[0].end) / 2, 0},
        {"M", at.high[0].start + 1, 1},  // the skipped block's length is cut
        {"M", at.medium[1].start + 3, 1},  // inside the second medium block
        {"H", at.high[0].end - 5, 0},      // inside the first high block
        {"H", at.medium[1].start + 1, 1},  // the block length after the skip
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_file(dir / "B.png", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.cut)));
        fixture::write_file(dir / "B.pnm", fixture::names_file(lib));
        Files files = harness::entries(dir.path);
        auto r = run(dir, {"B", c.letter});
        std::vector<std::string> written(three_names.begin(), three_names.begin() + static_cast<std::ptrdiff_t>(c.written));
        // Just the finished graphics have a progress line, and the error begins with a newline of
        // its own.
        EXPECT_EQ(r.out, banner + programs::progress(written) + "\nUnexpected end of file in B.png\n")
            << c.letter << " cut at " << c.cut;
        EXPECT_EQ(r.status, 1);
        // The graphic that was being read when the data ended must leave no file behind.
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, written, c.letter[0]))))
            << c.letter << " cut at " << c.cut;
    }
}

// The counterpart of the cut skip in the test above: there graphics were still to come, so it was
// an error. Here all the medium graphics have been read, and a missing or partial last high block
// costs nothing.
TEST(CardluxFailures, TheSkipAfterTheLastGraphicMayMeetTheEnd)
{
    fixture::Library lib = three_graphics();
    Bytes data = fixture::data_file(lib);
    // Without the last high block, an M run's final skip finds nothing.
    std::size_t last_high = fixture::layout(lib).high[2].start;
    // From none of the block, through its first bytes, to all but its last byte.
    for (std::size_t cut : {last_high, last_high + 1, last_high + 2, data.size() - 1}) {
        harness::TempDir dir;
        fixture::write_file(dir / "B.png", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
        fixture::write_file(dir / "B.pnm", fixture::names_file(lib));
        auto r = run(dir, {"B", "M"});
        EXPECT_EQ(r.status, 0) << cut;
        // Star_.img belongs to the last graphic, the one just before the cut.
        EXPECT_EQ(harness::entries(dir.path).count("Star_.img"), 1u);
    }
}

// The working folder is removed, so no file can be created in it, even by root, whom file modes
// would not stop. The library lies in another folder and is named by its path, so it can still be
// read.
TEST(CardluxFailures, AnOutputFileThatCannotBeCreated)
{
    harness::TempDir lib_dir;
    fixture::write_library(lib_dir / "B", three_graphics());
    harness::TempDir dir;
    auto r = run(dir, {lib_dir / "B", "L"}, {.remove_dir = true});
    EXPECT_EQ(r.out, banner + "Could not open HEART.img\n");
    EXPECT_EQ(r.status, 1);
}

// netpbm's reader decodes every file to the library's bitmap: a real
// program of another origin agrees with our reading of the IMG layout.
TEST(CardluxNetpbm, GemtopnmReadsEveryResolution)
{
    // Without the tool the test is skipped on a developer's machine but fails in CI, where a skip
    // could go unnoticed.
    if (!harness::on_path("gemtopnm")) {
        if (harness::in_ci())
            FAIL() << "gemtopnm (Debian's netpbm) is missing";
        GTEST_SKIP() << "gemtopnm (Debian's netpbm) is not installed";
    }
    fixture::Library lib = three_graphics();
    for (char letter : {'L', 'M', 'H'}) {
        harness::TempDir dir;
        put_library(dir, lib, "B");
        // A failed run would leave no images for gemtopnm, so the test stops here.
        ASSERT_EQ(run(dir, {"B", std::string(1, letter)}).status, 0);
        for (std::size_t i = 0; i < 3; ++i) {
            std::string name = three_names[i];
            std::string command = "cd '" + dir.path + "' && gemtopnm " + name + " > " + name + ".pbm";
            ASSERT_EQ(std::system(command.c_str()), 0);
            Bytes pbm = fixture::read_file(dir / (name + ".pbm"));
            auto [per_row, height] = expected::geometry(letter);
            // The header of a raw PBM, with the width in pixels: a low graphic has 11 bytes a row,
            // so its header reads "P4", then "88 52". PBM packs eight pixels to a byte with 1 as
            // black, and the widths are multiples of 8, so the data after the header can be
            // compared with the bitmap byte for byte.
            std::string head = "P4\n" + std::to_string(per_row * 8) + " " + std::to_string(height) + "\n";
            // This must stop the test if it fails, because the iterators below would otherwise run
            // past the end of a short file.
            ASSERT_GE(pbm.size(), head.size());
            EXPECT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
            EXPECT_EQ(Bytes(pbm.begin() + static_cast<std::ptrdiff_t>(head.size()), pbm.end()),
                      bitmap(lib.graphics[i], letter))
                << name << " at " << letter;
        }
    }
}

}  // namespace

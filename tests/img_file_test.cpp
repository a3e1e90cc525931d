// Output names (the names module) and the layout of IMG files.
#include "fixture.h"
#include "harness.h"
#include "img_file.h"
#include "names.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

using fixture::Bytes;

namespace {

std::string sanitised(const Bytes& record)
{
    std::uint8_t buf[16];
    std::memcpy(buf, record.data(), 16);
    card::sanitise_name(buf);
    return reinterpret_cast<const char*>(buf);
}

Bytes record(std::initializer_list<std::uint8_t> first_bytes)
{
    Bytes r(16, ' ');
    std::copy(first_bytes.begin(), first_bytes.end(), r.begin());
    return r;
}

TEST(SanitiseName, Table)
{
    struct Case {
        Bytes record;
        const char* name;
    } cases[] = {
        {fixture::name_record("BIRTHDAY"), "BIRTHDAY"},
        {fixture::name_record("DOG"), "DOG"},
        {fixture::name_record("MY DOG"), "MY_DOG"},
        {fixture::name_record("  DOG"), "__DOG"},
        {fixture::name_record("HELLO!"), "HELLO_"},
        {fixture::name_record("AB !"), "AB"},
        {fixture::name_record("R&B"), "R_B"},
        {fixture::name_record("Dog"), "Dog"},
        {fixture::name_record("HAPPY BIRTHDAY"), "HAPPY_BI"},
        {record({'A', 'B', 0, 'X', 'Y', ' ', ' ', ' '}), "AB"},
        {record({'R', 'O', 'S', 0x82, ' ', ' ', ' ', ' '}), "ROS_"},
        {record({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}), "ABCDEFGH"},
        {record({'A', '-', '-', '-', '-', '-', '-', '-'}), "A_______"},
        {record({'A', '\t', ' ', ' ', ' ', ' ', ' ', ' '}), "A_"},
        {fixture::name_record("!?"), "__"},
        {fixture::name_record(""), "UNNAMED"},
        {record({0, 'A', 'B'}), "UNNAMED"},
        {record({' ', 'A', 'B'}), "_AB"},
        {Bytes(16, 0), "UNNAMED"},
        {fixture::name_record("        "), "UNNAMED"},
        {fixture::name_record("A"), "A"},
        {fixture::name_record("9"), "9"},
        {fixture::name_record("AZaz09"), "AZaz09"},
        {fixture::name_record("@[`{/:"), "______"},
        {record({'a', 'z', 'A', 'Z', '0', '9', 'q', 'M'}), "azAZ09qM"},
        {record({'x', 0x7F, 0xFF, 0xC0, 0xDA, 0xE1, 0xFA, 0xB0}), "x_______"},
        {record({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0, 0, 0, 0, 0, 0, 0}), "ABCDEFGH"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitised(c.record), c.name)
            << std::string(c.record.begin(), c.record.begin() + 8);
}

// Trailing spaces are padding at every length of name, a seven-letter
// name with one space among them; spaces before the last letter or digit
// belong to the name, whatever follows them in bytes 8 to 15.
TEST(SanitiseName, TrailingSpacesAtEveryPosition)
{
    const std::string word = "BALLOONS";
    for (std::size_t letters = 1; letters <= 8; ++letters) {
        for (std::uint8_t tail : {std::uint8_t{' '}, std::uint8_t{'Z'}, std::uint8_t{0}}) {
            Bytes r(16, tail);
            std::fill(r.begin(), r.begin() + 8, ' ');
            std::copy(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(letters), r.begin());
            EXPECT_EQ(sanitised(r), word.substr(0, letters)) << letters << " letters";
        }
    }
    EXPECT_EQ(sanitised(fixture::name_record("BALLOON ")), "BALLOON");
    // Spaces inside the name, at each position before its last letter.
    for (std::size_t at = 0; at < 7; ++at) {
        Bytes r = fixture::name_record("ABCDEFGH");
        r[at] = ' ';
        std::string want = "ABCDEFGH";
        want[at] = '_';
        EXPECT_EQ(sanitised(r), want) << "a space at " << at;
    }
    // After the last letter, the scan turns every space into the end of the
    // name and keeps other bytes: the name ends at the first such space.
    EXPECT_EQ(sanitised(record({'A', ' ', '!', ' '})), "A");
    EXPECT_EQ(sanitised(record({'A', '!', ' ', '!'})), "A_");
}

TEST(SanitiseName, ARecordReadOverTheLastNameKeepsWhatWasNotReplaced)
{
    std::uint8_t buf[16];
    std::memcpy(buf, fixture::name_record("BIRTHDAY").data(), 16);
    card::sanitise_name(buf);
    card::sanitise_name(buf);
    EXPECT_STREQ(reinterpret_cast<const char*>(buf), "BIRTHDAY") << "a second pass changes nothing";
    std::memcpy(buf, "CAT", 3);  // a record cut after three bytes
    card::sanitise_name(buf);
    EXPECT_STREQ(reinterpret_cast<const char*>(buf), "CATTHDAY");
}

TEST(OutputName, BaseAndNumberedForms)
{
    struct Case {
        const char* name;
        unsigned number;
        const char* output;
    } cases[] = {
        {"BIRTHDAY", 0, "BIRTHDAY.img"}, {"BIRTHDAY", 1, "BIRTHD01.img"},
        {"BIRTHDAY", 99, "BIRTHD99.img"}, {"DOG", 0, "DOG.img"},
        {"DOG", 1, "DOG01.img"},          {"Dog", 42, "Dog42.img"},
    };
    for (const Case& c : cases) {
        char out[16];
        card::format_output_name(c.name, c.number, out);
        EXPECT_STREQ(out, c.output);
    }
}

// A name record whose bytes ran out leaves the previous name where its
// bytes did not come, whole or cut; a first graphic with no record at all
// is the fallback.
TEST(SanitiseName, TheNameBufferCarriesOverWhereARecordIsCut)
{
    std::uint8_t buffer[16] = {};
    card::take_name_record(buffer, nullptr, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "UNNAMED");
    Bytes birthday = fixture::name_record("BIRTHDAY");
    card::take_name_record(buffer, birthday.data(), 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "BIRTHDAY");
    Bytes cat = fixture::name_record("CAT");
    card::take_name_record(buffer, cat.data(), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "CATTHDAY");
    card::take_name_record(buffer, cat.data(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "CATTHDAY");
    card::take_name_record(buffer, cat.data(), 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "CAT");
}

TEST(OutputName, DeviceNamesAsWindowsTakesThem)
{
    struct Case {
        const char* name;
        bool device;
    } cases[] = {
        {"CON.img", true},   {"con.img", true},   {"Prn.img", true},  {"AUX", true},      {"NUL.img", true},
        {"COM1.img", true},  {"com9.img", true},  {"LPT1.img", true}, {"lpt9.x.y", true}, {"NUL:", true},
        {"CON .img", true},  {"CONIN$", true},    {"conout$", true},  {"COM0.img", false}, {"LPT.img", false},
        {"CON01.img", false}, {"CONS.img", false}, {"CO.img", false},  {"COM10.img", false}, {"_CON.img", false},
        {"CONIN$.img", false}, {"UNNAMED.img", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(card::device_name(c.name), c.device) << c.name;
}

// The last part of a path, after either separator or a drive, is what
// Windows takes for a device.
TEST(OutputName, DevicePathsAfterEitherSeparator)
{
    struct Case {
        const char* path;
        bool device;
    } cases[] = {
        {"CON", true},          {"sub\\CON", true},      {"sub\\NUL.png", true}, {"sub/NUL.png", true},
        {"a/b\\aux.pnm", true}, {"a\\b/com1", true},     {"C:AUX", true},         {"c:\\x\\LPT9.dat", true},
        {"C:\\", false},       {"sub\\CON\\B.png", false}, {"CON\\B", false},      {"sub\\CONS.png", false},
        {"sub\\", false},      {"", false},               {"NUL/x", false},        {"sub\\B.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(card::device_path(c.path), c.device) << c.path;
}

// The names a set gives, graphic after graphic, under each rule.
TEST(OutputName, ASetNumbersDuplicatesUnderItsRule)
{
    struct Case {
        card::NameRule rule;
        std::vector<const char*> sanitised;
        std::vector<const char*> given;
    } cases[] = {
        {card::NameRule::exact, {"DOG", "dog", "DOG", "Dog"}, {"DOG.img", "dog.img", "DOG01.img", "Dog.img"}},
        {card::NameRule::case_blind_devices, {"DOG", "dog", "DOG", "Dog"},
         {"DOG.img", "dog01.img", "DOG02.img", "Dog03.img"}},
        {card::NameRule::exact, {"CON", "CON"}, {"CON.img", "CON01.img"}},
        {card::NameRule::case_blind_devices, {"CON", "con", "COM1", "LPT9", "COM10"},
         {"CON01.img", "con02.img", "COM101.img", "LPT901.img", "COM10.img"}},
        {card::NameRule::case_blind_devices, {"BIRTHDAY", "birthday", "BIRTHD01"},
         {"BIRTHDAY.img", "birthd01.img", "BIRTHD02.img"}},
        {card::NameRule::case_blind_devices, {"ABCDEFGH", "abcdefxy"}, {"ABCDEFGH.img", "abcdefxy.img"}},
    };
    for (const Case& c : cases) {
        char names[8][card::output_name_size];
        card::NameSet set{names, 8};
        set.rule = c.rule;
        for (std::size_t i = 0; i < c.sanitised.size(); ++i) {
            char out[card::output_name_size] = {};
            EXPECT_EQ(card::choose_free_name(set, c.sanitised[i], out), card::NameSearch::found);
            EXPECT_STREQ(out, c.given[i]) << c.sanitised[i] << ", graphic " << i;
        }
        EXPECT_EQ(set.count, c.sanitised.size());
    }
}

TEST(OutputName, ASetGivesUpAfter99AndWhenFull)
{
    static char names[101][card::output_name_size];
    card::NameSet set{names, 101};
    char out[card::output_name_size];
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(card::choose_free_name(set, i % 2 ? "Party" : "PARTY", out), card::NameSearch::found) << i;
    EXPECT_STREQ(out, "Party99.img");
    EXPECT_EQ(card::choose_free_name(set, "party", out), card::NameSearch::too_many_duplicates);
    EXPECT_EQ(set.count, 100u) << "nothing is added";
    EXPECT_EQ(card::choose_free_name(set, "OTHER", out), card::NameSearch::found);
    EXPECT_EQ(card::choose_free_name(set, "THIRD", out), card::NameSearch::failed) << "the set is full";
}

// The file system as judge: a name is taken when anything of that name is
// there, and the free one is created, empty.
TEST(OutputName, TheFileSystemJudgesByCreating)
{
    harness::TempDir dir;
    fixture::write_file(dir / "BIRTHDAY.img", {1, 2, 3});
    ASSERT_EQ(::mkdir((dir / "BIRTHD01.img").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "BIRTHD02.img").c_str()), 0);
    char home[4096];
    ASSERT_NE(::getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    char out[card::output_name_size] = {};
    int fd = -1;
    card::NameSearch got = card::create_free_file("BIRTHDAY", out, fd);
    ASSERT_EQ(::chdir(home), 0);
    EXPECT_EQ(got, card::NameSearch::found);
    EXPECT_STREQ(out, "BIRTHD03.img");
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    auto files = harness::entries(dir.path);
    EXPECT_EQ(files.count("BIRTHD03.img"), 1u);
    EXPECT_EQ(files["BIRTHDAY.img"], (Bytes{1, 2, 3})) << "a taken file is left as it was";
}

TEST(ImgLayout, HeaderAndRowRecordsAtEachResolution)
{
    struct Case {
        char letter;
        Bytes header_tail;
        std::uint8_t row_count_byte;
        std::size_t size;
    } cases[] = {
        {'L', {0x00, 0x58, 0x00, 0x34}, 0x0B, 16 + 52 * 13},
        {'M', {0x00, 0xB0, 0x00, 0x68}, 0x16, 16 + 104 * 24},
        {'H', {0x01, 0x60, 0x00, 0xD0}, 0x2C, 16 + 208 * 46},
    };
    const Bytes fixed = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x3D, 0x00, 0x58};
    for (const Case& c : cases) {
        const card::Resolution& res = *card::find_resolution(c.letter);
        Bytes image = fixture::mixed_bitmap(card::max_bitmap_size, 7);
        Bytes out(card::max_img_file_size + 1, 0xEE);
        std::size_t size = card::build_img_file(image.data(), res, out.data());
        ASSERT_EQ(size, c.size);
        ASSERT_EQ(card::img_file_size(res), c.size);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), fixed);
        EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), c.header_tail);
        for (std::size_t row = 0; row < res.height; ++row) {
            std::size_t at = 16 + row * (2u + res.bytes_per_row);
            ASSERT_EQ(out[at], 0x80);
            ASSERT_EQ(out[at + 1], c.row_count_byte);
            auto from = image.begin() + static_cast<std::ptrdiff_t>(row * res.bytes_per_row);
            ASSERT_TRUE(std::equal(from, from + res.bytes_per_row, out.begin() + static_cast<std::ptrdiff_t>(at + 2)))
                << c.letter << " row " << row;
        }
        EXPECT_EQ(out[size], 0xEE) << "nothing follows the last row";
    }
}

}  // namespace

namespace {

const char* created_name = nullptr;
void note(const char* name) { created_name = name; }

// cardlux's conversion loop tells a read the system failed from the end of
// the data, and an unreadable names file from both, and creates nothing
// for a graphic it could not read or name.
TEST(ConvertGraphics, TellsTheReasonARunStopped)
{
    struct Case {
        const char* what;
        bool data_unreadable, data_short, names_unreadable;
        card::Conversion outcome;
    } cases[] = {
        {"data unreadable", true, false, false, card::Conversion::data_unreadable},
        {"data short", false, true, false, card::Conversion::data_ended},
        {"names unreadable", false, false, true, card::Conversion::names_unreadable},
        {"whole", false, false, false, card::Conversion::done},
    };
    char home[4096];
    ASSERT_NE(::getcwd(home, sizeof home), nullptr);
    for (const Case& c : cases) {
        harness::TempDir dir, odd;
        fixture::Library lib = fixture::make_library({fixture::make_graphic("ONE", 1)});
        Bytes data = fixture::data_file(lib);
        data.resize(c.data_short ? 10 + 100 : 10 + 572);
        fixture::write_file(dir / "B.png", data);
        fixture::write_file(dir / "B.pnm", fixture::names_file(lib));
        auto state = std::make_unique<card::CardluxState>();
        ASSERT_EQ(card::input_open(state->library.data, (dir / "B.png").c_str()), card::OpenStatus::opened);
        ASSERT_EQ(card::input_open(state->library.names, (dir / "B.pnm").c_str()), card::OpenStatus::opened);
        card::LibraryHeader h;
        ASSERT_EQ(card::read_library_header(state->library, h), card::ReadStatus::complete);
        for (bool unreadable : {c.data_unreadable, c.names_unreadable}) {
            if (!unreadable)
                continue;
            card::InputFile& in = c.data_unreadable ? state->library.data : state->library.names;
            card::input_close(in);
            in.fd = ::open(odd.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        ASSERT_EQ(::chdir(dir.path.c_str()), 0);
        created_name = nullptr;
        card::OutputFile out;
        card::Conversion got = card::convert_graphics(*state, *card::find_resolution('L'), 1, out, note);
        ASSERT_EQ(::chdir(home), 0);
        EXPECT_EQ(got, c.outcome) << c.what;
        EXPECT_EQ(created_name != nullptr, c.outcome == card::Conversion::done) << c.what;
        EXPECT_EQ(harness::entries(dir.path).size(), c.outcome == card::Conversion::done ? 3u : 2u) << c.what;
        card::input_close(state->library.data);
        card::input_close(state->library.names);
    }
}

}  // namespace

// The names module: name records cleaned, output names, device names,
// duplicates numbered, and a free name found by a set or by creating it.
#include "fixture.h"
#include "harness.h"
#include "names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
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

}  // namespace

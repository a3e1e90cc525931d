// The namer every front end calls, on name records built in code: cardlux's
// names from a set of the names given so far, and cardtools' own names on
// top of them.
#include "fixture.h"
#include "namer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixture::Bytes;

namespace {

// A names file of these records, each whole (16 bytes) but the last,
// which holds `last_bytes` of its bytes.
Bytes names_file(const std::vector<std::string>& names, std::size_t last_bytes = 16)
{
    Bytes file;
    for (const std::string& n : names) {
        Bytes record = fixture::name_record(n);
        file.insert(file.end(), record.begin(), record.end());
    }
    file.resize(file.size() - (16 - last_bytes));
    return file;
}

card::MemoryLibrary names_only(const Bytes* names)
{
    card::MemoryLibrary lib;
    lib.has_names = names != nullptr;
    if (names != nullptr) {
        lib.names = names->data();
        lib.names_size = names->size();
    }
    return lib;
}

// cardlux's names (the namer with a set of the names given, exact) and
// cardtools' file names (GraphicNamer) of the same records, graphic by
// graphic. cardlux takes an empty name as UNNAMED, which a later record
// of that name then finds taken; cardtools gives its own name and takes
// none; a record cut short keeps the previous name's bytes after it.
TEST(Namer, CardluxsNamesAndCardtoolsOwn)
{
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::size_t last_bytes;
        bool has_names;
        std::vector<std::string> cardlux, cardtools;
    } cases[] = {
        {"duplicates", {"DOG", "DOG", "dog"}, 16, true, {"DOG.img", "DOG01.img", "dog.img"}, {"DOG", "DOG01", "dog"}},
        {"an empty name, then UNNAMED", {"", "UNNAMED", "UNNAMED"}, 16, true,
         {"UNNAMED.img", "UNNAME01.img", "UNNAME02.img"}, {"UNNAMED-001", "UNNAMED", "UNNAME01"}},
        {"a last record cut short", {"BIRTHDAY", "CAT"}, 3, true, {"BIRTHDAY.img", "CATTHDAY.img"},
         {"BIRTHDAY", "CATTHDAY"}},
        {"past the names file's end", {"HEART"}, 16, true, {"HEART.img", "HEART01.img"}, {"HEART", "HEART01"}},
        {"no names file", {}, 16, false, {"UNNAMED.img", "UNNAME01.img"}, {"UNNAMED-001", "UNNAMED-002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes names = names_file(c.records, c.last_bytes);
        card::MemoryLibrary lib = names_only(c.has_names ? &names : nullptr);
        char given[card::max_graphic_count][card::output_name_size];
        card::NameSet set{given, card::max_graphic_count};
        set.rule = card::NameRule::exact;
        card::Namer namer = card::set_namer(set);
        auto tools = std::make_unique<card::GraphicNamer>(lib, card::NameRule::exact);
        for (unsigned i = 0; i < c.cardlux.size(); ++i) {
            std::uint8_t record[card::name_record_size] = {};
            char out[card::output_name_size] = {};
            card::NameChoice choice = card::name_next(namer, record, card::read_graphic_name(lib, i, record), out);
            EXPECT_EQ(choice.search, card::NameSearch::found);
            EXPECT_EQ(std::string(out), c.cardlux[i]) << "graphic " << i;
            EXPECT_EQ(std::string(card::graphic_name(*tools, i).file), c.cardtools[i]) << "graphic " << i;
        }
    }
}

// The record's own text, beside the file name: cut at its NUL, its
// trailing spaces dropped; none where the names file holds no record.
TEST(Namer, TheRecordsText)
{
    Bytes names = names_file({"MY DOG", "A", ""});
    names[16 + 1] = 0;  // "A", NUL, then spaces
    names[16 + 2] = 'Z';
    card::MemoryLibrary lib = names_only(&names);
    auto namer = std::make_unique<card::GraphicNamer>(lib, card::NameRule::case_blind_devices);
    struct Want {
        const char* record_name;
        bool has_record;
        const char* file;
    } want[] = {{"MY DOG", true, "MY_DOG"}, {"A", true, "A"}, {"", true, "UNNAMED-003"},
                 // no record: the carried buffer holds the fallback name,
                 // which cardtools' set has not taken
                 {"", false, "UNNAMED"}};
    for (unsigned i = 0; i < 4; ++i) {
        card::GraphicName n = card::graphic_name(*namer, i);
        EXPECT_EQ(std::string(n.record_name), want[i].record_name) << i;
        EXPECT_EQ(n.has_record, want[i].has_record) << i;
        EXPECT_EQ(std::string(n.file), want[i].file) << i;
    }
}

}  // namespace

// The damage sweep: a valid library cut at every length, with bytes of its
// header, index and first blocks flipped, and with its names file cut, run
// through cardlux at L, M and H and through cardback. Every run must end
// with status 0 or 1, print the banner, progress lines and at most one of
// the documented messages, and write nothing but its expected outputs.
#include "expected.h"
#include "fixture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <set>

using fixture::Bytes;
using Files = std::map<std::string, Bytes>;

namespace {

const std::string cardlux = CARDLUX_PATH;
const std::string cardback = CARDBACK_PATH;

// Mostly blank graphics with a few marks, as line drawings are, so that
// their blocks are short and a sweep over every length stays quick.
Bytes sparse_bitmap(std::size_t size, unsigned seed)
{
    Bytes bm(size, 0);
    Bytes marks = fixture::mixed_bitmap(40, seed);
    for (std::size_t at : {size / 5, size / 2, size - 40})
        std::copy(marks.begin(), marks.end(), bm.begin() + static_cast<std::ptrdiff_t>(at));
    return bm;
}

fixture::Library sweep_library()
{
    std::vector<fixture::Graphic> graphics;
    const char* names[] = {"HEART", "MY DOG", "Star!"};
    for (unsigned i = 0; i < 3; ++i) {
        fixture::Graphic g;
        g.name_record = fixture::name_record(names[i]);
        g.low = fixture::mixed_bitmap(fixture::low_size, i);
        g.medium = sparse_bitmap(fixture::medium_size, i + 10);
        g.high = sparse_bitmap(fixture::high_size, i + 20);
        graphics.push_back(g);
    }
    return fixture::make_library(graphics);
}

const char* const output_names[] = {"HEART.img", "MY_DOG.img", "Star_.img"};

bool valid_output_name(const std::string& name)
{
    if (name.size() < 5 || name.size() > 12 || name.compare(name.size() - 4, 4, ".img") != 0)
        return false;
    for (std::size_t i = 0; i + 4 < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_')
            return false;
    return true;
}

struct Program {
    std::string path;
    std::vector<std::string> args;
    char letter;  // L, M, H for cardlux; 0 for cardback
};

const Program programs[] = {
    {cardlux, {"GRAPHICS", "L"}, 'L'},
    {cardlux, {"GRAPHICS", "M"}, 'M'},
    {cardlux, {"GRAPHICS", "H"}, 'H'},
    {cardback, {"GRAPHICS"}, 0},
};

std::size_t img_size(char letter)
{
    return letter == 'L' ? 16 + 52 * 13 : letter == 'M' ? 16 + 104 * 24 : 16 + 208 * 46;
}

// What one damaged run did, checked against the rules every run obeys.
// `reference` holds the outputs of the undamaged library; when `exact`,
// every output written must equal its reference file.
// Returns the exit status through `status`.
void check_run(const Program& p, const harness::TempDir& dir, const Files& inputs, const Files& reference,
               bool exact, const std::string& what, int& status)
{
    harness::RunResult r = harness::run(dir.path, p.path, p.args);
    status = r.status;
    SCOPED_TRACE(what);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    ASSERT_EQ(r.err, "");
    Files now = harness::entries(dir.path);
    for (const auto& [name, bytes] : inputs)
        ASSERT_EQ(now.at(name), bytes) << "an input changed: " << name;

    const std::string& banner = p.letter ? expected::cardlux_banner : expected::cardback_banner;
    ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0) << "no banner";
    std::string rest = r.out.substr(banner.size());

    if (p.letter) {
        // Progress lines, each naming a file that is now there whole.
        std::set<std::string> written;
        const std::string lead = "\r            \r";
        while (rest.compare(0, lead.size(), lead) == 0) {
            std::size_t end = rest.find_first_of("\r\n", lead.size());
            std::string name = rest.substr(lead.size(), end == std::string::npos ? std::string::npos : end - lead.size());
            ASSERT_TRUE(valid_output_name(name)) << name;
            written.insert(name);
            rest = end == std::string::npos ? "" : rest.substr(end);
        }
        const std::string messages[] = {
            "",
            "\nUnexpected end of file in GRAPHICS.png\n",
            "Wrong file type:  GRAPHICS.png\n",
            "GRAPHICS.png does not contain medium or high resolution graphics\nTry again with the L option.\n",
            "GRAPHICS.png does not contain low resolution graphics\n",
            "GRAPHICS.png does not contain medium resolution graphics\n",
            "GRAPHICS.png does not contain high resolution graphics\n",
        };
        ASSERT_NE(std::find(std::begin(messages), std::end(messages), rest), std::end(messages))
            << "not a documented message: " << rest;
        ASSERT_EQ(rest.empty(), r.status == 0);
        ASSERT_EQ(now.size(), inputs.size() + written.size()) << "files other than the outputs appeared";
        for (const std::string& name : written) {
            ASSERT_EQ(now.count(name), 1u) << name;
            ASSERT_EQ(now.at(name).size(), img_size(p.letter)) << name;
            if (exact) {
                ASSERT_EQ(now.at(name), reference.at(name)) << name;
            }
        }
    } else {
        const std::string messages[] = {
            "GRAPHICS.dat and GRAPHICS.nam have been created\n",
            "\nUnexpected end of file in GRAPHICS.png\n",
            "Wrong file type:  GRAPHICS.png\n",
        };
        ASSERT_NE(std::find(std::begin(messages), std::end(messages), rest), std::end(messages))
            << "not a documented message: " << rest;
        ASSERT_EQ(rest == messages[0], r.status == 0);
        std::size_t outputs = now.size() - inputs.size();
        ASSERT_EQ(now.count("GRAPHICS.dat"), 1u);
        ASSERT_EQ(outputs, r.status == 0 ? 2u : 1u) << "files other than the outputs appeared";
        ASSERT_EQ(now.at("GRAPHICS.dat").size() % 572, 0u);
        if (exact) {
            const Bytes& dat = now.at("GRAPHICS.dat");
            const Bytes& whole = reference.at("GRAPHICS.dat");
            ASSERT_LE(dat.size(), whole.size());
            ASSERT_TRUE(std::equal(dat.begin(), dat.end(), whole.begin())) << "the old data file differs";
        }
        if (r.status == 0) {
            ASSERT_EQ(now.at("GRAPHICS.nam"), now.at("GRAPHICS.pnm"));
        }
    }
}

// The outputs of a run on the whole library.
Files reference_outputs(const Program& p, const fixture::Library& lib)
{
    harness::TempDir dir;
    fixture::write_library(dir / "GRAPHICS", lib);
    harness::RunResult r = harness::run(dir.path, p.path, p.args);
    EXPECT_EQ(r.status, 0);
    Files all = harness::entries(dir.path);
    all.erase("GRAPHICS.png");
    all.erase("GRAPHICS.pnm");
    EXPECT_EQ(all.size(), p.letter ? 3u : 2u);
    return all;
}

class DamageSweep : public testing::TestWithParam<int> {
protected:
    const Program& program() const { return programs[GetParam()]; }
};

TEST_P(DamageSweep, TheDataFileCutAtEveryLength)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    Files reference = reference_outputs(program(), lib);
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
        fixture::write_file(dir / "GRAPHICS.pnm", names);
        int status;
        check_run(program(), dir, harness::entries(dir.path), reference, true, "cut at " + std::to_string(cut),
                  status);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST_P(DamageSweep, BytesOfTheHeaderIndexAndFirstBlocksFlipped)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    Files reference = reference_outputs(program(), lib);
    std::size_t index = fixture::index_offset(lib);
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < 10; ++i)
        places.push_back(i);
    for (std::size_t i = index; i < data.size() && i < index + 8 + 160; ++i)
        places.push_back(i);
    for (std::size_t at : places) {
        for (unsigned mask : {0xFFu, 0x80u, 0x01u}) {
            Bytes damaged = data;
            damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ mask);
            harness::TempDir dir;
            fixture::write_file(dir / "GRAPHICS.png", damaged);
            fixture::write_file(dir / "GRAPHICS.pnm", names);
            int status;
            check_run(program(), dir, harness::entries(dir.path), reference, false,
                      "byte " + std::to_string(at) + " ^ " + std::to_string(mask), status);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST_P(DamageSweep, TheNamesFileCutAtEveryLength)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    for (std::size_t cut = 0; cut <= names.size(); ++cut) {
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", data);
        fixture::write_file(dir / "GRAPHICS.pnm", Bytes(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(cut)));
        int status;
        check_run(program(), dir, harness::entries(dir.path), {}, false, "names cut at " + std::to_string(cut),
                  status);
        if (testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(status, 0) << "with the data file whole, short names still name every graphic";
    }
}

std::string program_name(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"cardlux_L", "cardlux_M", "cardlux_H", "cardback"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Programs, DamageSweep, testing::Range(0, 4), program_name);

}  // namespace

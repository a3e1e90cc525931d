// The damage sweep: a valid library cut at every length, with bytes of its
// header, index and first blocks flipped, and with its names file cut, run
// through cardlux at L, M and H and through cardback. Every run must end
// with status 0 or 1, print the banner, progress lines and at most one of
// the documented messages, and write nothing but its expected outputs;
// where the fixture can tell what a run must do (bytes that are never read,
// header values the header tests judge, cut names files), its output and
// files are compared exactly.
#include "check.h"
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
// When the fixture can tell what the run must do, `known` says it, and the
// output, the status and every file are compared exactly as well.
struct Outcome {
    std::string out;  // after the banner
    int status;
    Files outputs;    // the files the run adds to its inputs
};

void check_run(const Program& p, const harness::TempDir& dir, const Files& inputs, const Files& reference,
               bool exact, const std::string& what, int& status, const Outcome* known = nullptr)
{
    harness::RunResult r = harness::run(dir.path, p.path, p.args);
    status = r.status;
    SCOPED_TRACE(what);
    if (known != nullptr) {
        const std::string& head = p.letter ? expected::cardlux_banner : expected::cardback_banner;
        ASSERT_EQ(r.out, head + known->out);
        ASSERT_EQ(r.status, known->status);
        Files all = inputs;
        for (const auto& [name, bytes] : known->outputs)
            all[name] = bytes;
        ASSERT_TRUE(check::holds(dir.path, all));
    }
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

std::string success_text(const Program& p, const std::vector<std::string>& written)
{
    if (!p.letter)
        return "GRAPHICS.dat and GRAPHICS.nam have been created\n";
    std::string out;
    for (const std::string& name : written)
        out += expected::progress(name);
    return out;
}

// What a run on the sweep library does when byte `at` of its data file is
// flipped by `mask`, where the fixture can tell: bytes that are never
// read, header bytes whose new value the header tests judge, and a smaller
// graphic count. Returns false where the effect depends on what the
// damaged offsets or streams happen to reach.
bool known_flip(const Program& p, const fixture::Library& lib, const Bytes& data, const Files& reference,
                std::size_t at, unsigned mask, Outcome& known)
{
    const std::string wrong = "Wrong file type:  GRAPHICS.png\n";
    const std::vector<std::string> all(std::begin(output_names), std::end(output_names));
    std::size_t index = fixture::index_offset(lib);
    std::size_t m0 = index + 8, h0 = m0 + 2 + (data[m0] | std::size_t{data[m0 + 1]} << 8);
    std::size_t m1 = h0 + 2 + (data[h0] | std::size_t{data[h0 + 1]} << 8);
    bool unread;
    if (at < 10)
        unread = at != 2 && at != 3 && at != 8;
    else if (p.letter == 'L' || !p.letter)
        unread = true;  // past the low-resolution records nothing is read
    else if (p.letter == 'M')
        unread = (at >= index + 4 && at < index + 8) || (at >= h0 + 2 && at < m1);
    else
        unread = at < index + 4 || (at >= m0 && at < h0);
    if (unread) {
        known = {success_text(p, all), 0, reference};
        return true;
    }
    std::uint8_t value = static_cast<std::uint8_t>(data[at] ^ mask);
    Files empty_dat = p.letter ? Files{} : Files{{"GRAPHICS.dat", {}}};
    if (at == 2 || (at == 3 && value > 7) || (at == 8 && value > 200)) {
        known = {wrong, 1, empty_dat};
        return true;
    }
    if (at == 3 && value == 6) {
        // No low resolution: only cardlux at L minds.
        if (p.letter == 'L')
            known = {"GRAPHICS.png does not contain low resolution graphics\n", 1, {}};
        else
            known = {success_text(p, all), 0, reference};
        return true;
    }
    if (at == 8 && value == 2 && (p.letter == 'L' || !p.letter)) {
        // Two graphics: the first two records, and the names file whole.
        Files two = reference;
        if (p.letter) {
            two.erase(output_names[2]);
            known = {success_text(p, {all[0], all[1]}), 0, two};
        } else {
            two["GRAPHICS.dat"].resize(2 * 572);
            known = {success_text(p, {}), 0, two};
        }
        return true;
    }
    return false;
}

TEST_P(DamageSweep, BytesOfTheHeaderIndexAndFirstBlocksFlipped)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    Files reference = reference_outputs(program(), lib);
    std::size_t index = fixture::index_offset(lib);
    std::size_t exact = 0;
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
            Outcome known;
            bool is_known = known_flip(program(), lib, data, reference, at, mask, known);
            exact += is_known;
            check_run(program(), dir, harness::entries(dir.path), reference, false,
                      "byte " + std::to_string(at) + " ^ " + std::to_string(mask), status,
                      is_known ? &known : nullptr);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    // At least the header bytes that are never read were compared exactly.
    EXPECT_GE(exact, 7u * 3);
}

// The name the names rules give a name buffer, written from the rules
// themselves: byte 8 ends it; from byte 7 down, spaces end it until a
// letter or digit; every other byte before the end becomes "_"; an empty
// name is UNNAMED. The buffer is left as the program leaves it.
std::string rule_name(std::uint8_t* buffer)
{
    auto letter = [](std::uint8_t b) { return std::isalnum(b) && b < 0x80; };
    buffer[8] = 0;
    for (int i = 7; i >= 0 && !letter(buffer[i]); --i)
        if (buffer[i] == ' ')
            buffer[i] = 0;
    std::string name;
    for (std::size_t i = 0; buffer[i] != 0; ++i)
        name += letter(buffer[i]) ? static_cast<char>(buffer[i]) : '_';
    if (name.empty())
        name = "UNNAMED";
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return name;
}

// The outcome of a run on the whole sweep library with its names file cut
// after `cut` bytes: each graphic is named from the bytes its record got
// over what the buffer held, numbered when its name is taken.
Outcome names_cut_outcome(const Program& p, const Bytes& names, std::size_t cut, const Files& reference)
{
    if (!p.letter) {
        Files out = reference;
        out["GRAPHICS.nam"] = Bytes(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(cut));
        return {success_text(p, {}), 0, out};
    }
    std::uint8_t buffer[16] = {};
    std::vector<std::string> written;
    Files outputs;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t b = 16 * i; b < 16 * i + 16 && b < cut; ++b)
            buffer[b - 16 * i] = names[b];
        std::string name = rule_name(buffer);
        std::string file = name + ".img";
        for (unsigned n = 1; outputs.count(file); ++n) {
            char numbered[16];
            std::snprintf(numbered, sizeof numbered, "%.6s%02u.img", name.c_str(), n);
            file = numbered;
        }
        written.push_back(file);
        outputs[file] = reference.at(output_names[i]);
    }
    return {success_text(p, written), 0, outputs};
}

TEST_P(DamageSweep, TheNamesFileCutAtEveryLength)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    Files reference = reference_outputs(program(), lib);
    for (std::size_t cut = 0; cut <= names.size(); ++cut) {
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", data);
        fixture::write_file(dir / "GRAPHICS.pnm", Bytes(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(cut)));
        int status;
        Outcome known = names_cut_outcome(program(), names, cut, reference);
        check_run(program(), dir, harness::entries(dir.path), {}, false, "names cut at " + std::to_string(cut),
                  status, &known);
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

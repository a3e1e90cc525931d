// The damage sweep: a valid library cut at every length, with bytes of its
// header, index and first blocks flipped, and with its names file cut, run
// through cardlux at L, M and H and through cardback.
//
// What a run must do is worked out from the fixture's own model of the
// library (its bitmaps, its names, where it put each record and block),
// never from a run of the program: a cut library gives the graphics whose
// data lies wholly before the cut and then the end-of-file message, and
// its output, exit status and every file are compared exactly. Where a
// flipped byte makes the effect depend on what damaged offsets or streams
// reach, the run must still print the banner, progress lines that name
// the graphics in library order and at most one of the documented
// messages, write whole files only, and write every graphic that the
// damage cannot reach exactly.
//
// The sweeps call the programs' code in this process (in_process.h),
// which makes a run cheap; a few cases of each sweep go through the
// executables as well.
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "in_process.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using fixture::Bytes;
using harness::Files;
using programs::Program;

namespace {

// Mostly blank graphics with a few marks, as line drawings are, so that
// their blocks are short.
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

// HEART, MY DOG and Star! as the naming rule names them.
const std::vector<std::string>& output_names = programs::three_names;

const std::string ended = "\nUnexpected end of file in GRAPHICS.png\n";
const std::string wrong = "Wrong file type:  GRAPHICS.png\n";
const std::string created = "GRAPHICS.dat and GRAPHICS.nam have been created\n";

struct Target {
    const Program* program;
    char letter;  // L, M or H for cardlux; 0 for cardback
};

const Target targets[] = {
    {&programs::cardlux, 'L'},
    {&programs::cardlux, 'M'},
    {&programs::cardlux, 'H'},
    {&programs::cardback, 0},
};

// What a run must do: what it prints after the banner, its exit status and
// the files it adds to its inputs.
struct Outcome {
    std::string out;
    int status;
    Files outputs;
};

// The outcome of a run on `lib` (with the names file `names`) that
// converts or copies its first `whole` graphics and then stops with
// `message`, or succeeds when there is none.
Outcome stops_after(const Target& t, const fixture::Library& lib, const Bytes& names, std::size_t whole,
                    const std::string& message)
{
    int status = message.empty() ? 0 : 1;
    if (t.letter) {
        std::vector<std::string> written(output_names.begin(), output_names.begin() + static_cast<std::ptrdiff_t>(whole));
        return {programs::progress(written) + message, status, programs::img_files(lib, output_names, t.letter, whole)};
    }
    Bytes dat = fixture::old_data(lib);
    dat.resize(fixture::low_size * whole);
    if (message.empty())
        return {created, 0, {{"GRAPHICS.dat", dat}, {"GRAPHICS.nam", names}}};
    return {message, status, {{"GRAPHICS.dat", dat}}};
}

// Where graphic i's data lies for `t`: its record at L (and for cardback),
// its block at M or H.
const fixture::Span& data_of(const Target& t, const fixture::Layout& layout, std::size_t i)
{
    return t.letter == 'M' ? layout.medium[i] : t.letter == 'H' ? layout.high[i] : layout.low[i];
}

// The outcome of a run on `lib` with its data file cut after `cut` bytes:
// a header cut short is of the wrong type; otherwise every graphic whose
// record or block ends before the cut is converted, and the run ends at
// the first that does not. Whatever lies after the last graphic's data (at
// M the last high block, which is only skipped) is not needed.
Outcome cut_outcome(const Target& t, const fixture::Library& lib, const fixture::Layout& layout, std::size_t cut)
{
    Bytes names = fixture::names_file(lib);
    if (cut < 10)
        return stops_after(t, lib, names, 0, wrong);
    std::size_t whole = 0;
    while (whole < lib.graphics.size() && data_of(t, layout, whole).end <= cut)
        ++whole;
    return stops_after(t, lib, names, whole, whole == lib.graphics.size() ? "" : ended);
}

// The library of `data` and `names`, freshly written into `dir`; returns
// the directory's entries.
Files put(const harness::TempDir& dir, const Bytes& data, const Bytes& names)
{
    fixture::write_file(dir / "GRAPHICS.png", data);
    fixture::write_file(dir / "GRAPHICS.pnm", names);
    return harness::entries(dir.path);
}

harness::RunResult run(const Target& t, const harness::TempDir& dir, bool executable)
{
    std::vector<std::string> args = t.program->args("GRAPHICS", t.letter);
    return executable ? programs::run(*t.program, dir, args) : in_process::run(*t.program, dir.path, args);
}

// Runs `t` on the library of `data` and `names` in a fresh directory and
// compares everything it did with `want`.
void expect_outcome(const Target& t, const Bytes& data, const Bytes& names, const Outcome& want, bool executable,
                    const std::string& what)
{
    SCOPED_TRACE(what + (executable ? ", the executable" : ", in process"));
    harness::TempDir dir;
    Files files = put(dir, data, names);
    harness::RunResult r = run(t, dir, executable);
    ASSERT_EQ(r.out, t.program->banner + want.out);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, want.status);
    ASSERT_TRUE(check::holds(dir.path, programs::with(files, want.outputs)));
}

Bytes cut_at(const Bytes& bytes, std::size_t cut)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
}

class DamageSweep : public testing::TestWithParam<int> {
protected:
    const Target& target() const { return targets[GetParam()]; }
};

TEST_P(DamageSweep, TheDataFileCutAtEveryLength)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    fixture::Layout layout = fixture::layout(lib);
    // The executables meet cuts in the header, the records, the index and
    // the blocks too.
    const std::set<std::size_t> through_executable = {
        0, 9, 10, layout.low[1].end - 1, layout.index + 6, layout.medium[0].end - 1, layout.high[1].end,
        data.size() - 1};
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
        expect_outcome(target(), cut_at(data, cut), names, cut_outcome(target(), lib, layout, cut),
                       through_executable.count(cut) > 0, "cut at " + std::to_string(cut));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// The number of graphics, counted from the first, that a run converts
// from undamaged data when byte `at` of the data file is damaged: those
// read before that byte is. Equal to the graphic count when the byte is
// never read, or only by the skip after the last graphic.
std::size_t graphics_before(const Target& t, const fixture::Layout& layout, std::size_t at)
{
    std::size_t count = layout.low.size();
    auto in = [at](std::size_t start, std::size_t end) { return at >= start && at < end; };
    if (at < 10)  // a damaged count moves the index: M and H read other bytes
        return at == 8 && (t.letter == 'M' || t.letter == 'H') ? 0 : count;
    for (std::size_t i = 0; i < count; ++i) {
        if (t.letter == 'M') {
            if (in(layout.index, layout.index + 4) || in(layout.medium[i].start, layout.medium[i].end))
                return i;
            if (in(layout.high[i].start, layout.high[i].start + 2))
                return i + 1;  // the length of the skipped block
        } else if (t.letter == 'H') {
            if (in(layout.index + 4, layout.index + 8) || in(layout.high[i].start, layout.high[i].end))
                return i;
            if (i > 0 && in(layout.medium[i].start, layout.medium[i].start + 2))
                return i;
        } else if (in(layout.low[i].start, layout.low[i].end)) {
            return i;
        }
    }
    return count;
}

// What a run must do when byte `at` of the sweep library's data file is
// flipped by `mask`, where the model can tell: bytes that no run reads,
// header bytes whose new value the header tests judge, and a graphic count
// of two at L and for cardback. False where the effect depends on what the
// damaged offsets or streams happen to reach.
bool known_flip(const Target& t, const fixture::Library& lib, const Bytes& data, const fixture::Layout& layout,
                std::size_t at, unsigned mask, Outcome& known)
{
    Bytes names = fixture::names_file(lib);
    const std::size_t count = lib.graphics.size();
    std::uint8_t value = static_cast<std::uint8_t>(data[at] ^ mask);
    if (at == 2 || (at == 3 && value > 7) || (at == 8 && value > 200)) {
        known = stops_after(t, lib, names, 0, wrong);
        return true;
    }
    if (at == 3 && value == 6) {
        // No low resolution: only cardlux at L minds.
        if (t.letter == 'L')
            known = {"GRAPHICS.png does not contain low resolution graphics\n", 1, {}};
        else
            known = stops_after(t, lib, names, count, "");
        return true;
    }
    if (at == 8 && value == 2 && (t.letter == 'L' || !t.letter)) {
        // Two graphics: the first two records, and the names file whole.
        fixture::Library two = lib;
        two.graphics.resize(2);
        known = stops_after(t, two, names, 2, "");
        return true;
    }
    if (at != 3 && at != 8 && graphics_before(t, layout, at) == count) {
        known = stops_after(t, lib, names, count, "");
        return true;
    }
    return false;
}

// The rules that every run on a damaged library obeys, where the effect of
// the damage is not known: graphics named in library order (a graphic past
// the names file's end is named after the last record, numbered), whole
// files only, the first `exact` graphics as the model has them.
void expect_within_rules(const Target& t, const fixture::Library& lib, const harness::TempDir& dir,
                         const Files& inputs, const harness::RunResult& r, std::size_t exact)
{
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    ASSERT_EQ(r.err, "");
    const std::string& banner = t.program->banner;
    ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0) << "no banner";
    std::string rest = r.out.substr(banner.size());
    Files now = harness::entries(dir.path);
    for (const auto& [name, bytes] : inputs)
        ASSERT_EQ(now.at(name), bytes) << "an input changed: " << name;

    if (t.letter) {
        std::vector<std::string> written;
        const std::string lead = "\r            \r";
        while (rest.compare(0, lead.size(), lead) == 0) {
            std::size_t end = rest.find_first_of("\r\n", lead.size());
            written.push_back(rest.substr(lead.size(), end == std::string::npos ? std::string::npos : end - lead.size()));
            rest = end == std::string::npos ? "" : rest.substr(end);
        }
        const std::string messages[] = {
            "",
            ended,
            wrong,
            "GRAPHICS.png does not contain medium or high resolution graphics\nTry again with the L option.\n",
            "GRAPHICS.png does not contain low resolution graphics\n",
            "GRAPHICS.png does not contain medium resolution graphics\n",
            "GRAPHICS.png does not contain high resolution graphics\n",
        };
        ASSERT_NE(std::find(std::begin(messages), std::end(messages), rest), std::end(messages))
            << "not a documented message: " << rest;
        ASSERT_EQ(rest.empty(), r.status == 0);
        ASSERT_EQ(now.size(), inputs.size() + written.size()) << "files other than the outputs appeared";
        for (std::size_t i = 0; i < written.size(); ++i) {
            char numbered[16] = {};
            if (i >= output_names.size())
                std::snprintf(numbered, sizeof numbered, "Star_%02zu.img", i - 2);
            ASSERT_EQ(written[i], i < output_names.size() ? output_names[i] : std::string(numbered)) << "graphic " << i;
            ASSERT_EQ(now.count(written[i]), 1u) << written[i];
            if (i < exact)
                ASSERT_EQ(now.at(written[i]), expected::img_file(fixture::bitmap(lib.graphics[i], t.letter), t.letter))
                    << written[i];
            else
                ASSERT_EQ(now.at(written[i]).size(), expected::img_size(t.letter)) << written[i];
        }
    } else {
        const std::string messages[] = {created, ended, wrong};
        ASSERT_NE(std::find(std::begin(messages), std::end(messages), rest), std::end(messages))
            << "not a documented message: " << rest;
        ASSERT_EQ(rest == created, r.status == 0);
        ASSERT_EQ(now.count("GRAPHICS.dat"), 1u);
        ASSERT_EQ(now.size() - inputs.size(), r.status == 0 ? 2u : 1u) << "files other than the outputs appeared";
        const Bytes& dat = now.at("GRAPHICS.dat");
        ASSERT_EQ(dat.size() % fixture::low_size, 0u);
        Bytes model = fixture::old_data(lib);
        std::size_t same = std::min({dat.size(), model.size(), exact * fixture::low_size});
        ASSERT_TRUE(std::equal(dat.begin(), dat.begin() + static_cast<std::ptrdiff_t>(same), model.begin()))
            << "the old data file differs";
        if (r.status == 0) {
            ASSERT_EQ(now.at("GRAPHICS.nam"), now.at("GRAPHICS.pnm"));
        }
    }
}

TEST_P(DamageSweep, BytesOfTheHeaderIndexAndFirstBlocksFlipped)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    fixture::Layout layout = fixture::layout(lib);
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < 10; ++i)
        places.push_back(i);
    for (std::size_t i = layout.index; i < data.size() && i < layout.index + 8 + 160; ++i)
        places.push_back(i);
    const std::set<std::size_t> through_executable = {2, 8, layout.index + 1, layout.index + 5, layout.index + 9};
    std::size_t exact = 0;
    for (std::size_t at : places) {
        for (unsigned mask : {0xFFu, 0x80u, 0x01u}) {
            Bytes damaged = data;
            damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ mask);
            std::string what = "byte " + std::to_string(at) + " ^ " + std::to_string(mask);
            bool executable = mask == 0xFF && through_executable.count(at) > 0;
            Outcome known;
            if (known_flip(target(), lib, data, layout, at, mask, known)) {
                ++exact;
                expect_outcome(target(), damaged, names, known, executable, what);
            } else {
                SCOPED_TRACE(what + (executable ? ", the executable" : ", in process"));
                harness::TempDir dir;
                Files inputs = put(dir, damaged, names);
                harness::RunResult r = run(target(), dir, executable);
                expect_within_rules(target(), lib, dir, inputs, r, graphics_before(target(), layout, at));
            }
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    // At least the header bytes that are never read were compared exactly.
    EXPECT_GE(exact, 7u * 3);
}

// The files cardlux names the three graphics when the names file (the
// records of HEART, MY DOG and Star!, each padded with spaces to 16 bytes)
// ends after `first` to `last` bytes. Written out by hand from the naming
// rule: the bytes of a record that came replace the start of what the name
// buffer held (zero at first, then the last sanitised name); byte 8 ends
// the name, spaces after its last letter or digit are cut, every other
// byte that is no letter or digit becomes "_", an empty name is UNNAMED,
// and a name already taken gets the next number.
struct NamesCut {
    std::size_t first, last;
    std::vector<std::string> names;
};

const NamesCut names_cuts[] = {
    {0, 0, {"UNNAMED.img", "UNNAME01.img", "UNNAME02.img"}},
    {1, 1, {"H.img", "H01.img", "H02.img"}},
    {2, 2, {"HE.img", "HE01.img", "HE02.img"}},
    {3, 3, {"HEA.img", "HEA01.img", "HEA02.img"}},
    {4, 4, {"HEAR.img", "HEAR01.img", "HEAR02.img"}},
    {5, 16, {"HEART.img", "HEART01.img", "HEART02.img"}},
    {17, 17, {"HEART.img", "MEART.img", "MEART01.img"}},
    {18, 18, {"HEART.img", "MYART.img", "MYART01.img"}},
    {19, 19, {"HEART.img", "MY_RT.img", "MY_RT01.img"}},
    {20, 20, {"HEART.img", "MY_DT.img", "MY_DT01.img"}},
    {21, 21, {"HEART.img", "MY_DO.img", "MY_DO01.img"}},
    {22, 32, {"HEART.img", "MY_DOG.img", "MY_DOG01.img"}},
    {33, 33, {"HEART.img", "MY_DOG.img", "SY_DOG.img"}},
    {34, 34, {"HEART.img", "MY_DOG.img", "St_DOG.img"}},
    {35, 35, {"HEART.img", "MY_DOG.img", "StaDOG.img"}},
    {36, 36, {"HEART.img", "MY_DOG.img", "StarOG.img"}},
    {37, 37, {"HEART.img", "MY_DOG.img", "Star_G.img"}},
    {38, 48, {"HEART.img", "MY_DOG.img", "Star_.img"}},
};

TEST_P(DamageSweep, TheNamesFileCutAtEveryLength)
{
    fixture::Library lib = sweep_library();
    Bytes data = fixture::data_file(lib);
    Bytes names = fixture::names_file(lib);
    ASSERT_EQ(names.size(), 48u);
    const std::set<std::size_t> through_executable = {0, 19, 37, 48};
    std::size_t cut = 0;
    for (const NamesCut& c : names_cuts) {
        ASSERT_EQ(c.first, cut) << "the table leaves out a length";
        for (; cut <= c.last; ++cut) {
            Bytes short_names = cut_at(names, cut);
            Outcome want;
            if (target().letter)
                want = {programs::progress(c.names), 0, programs::img_files(lib, c.names, target().letter)};
            else
                want = {created, 0, {{"GRAPHICS.dat", fixture::old_data(lib)}, {"GRAPHICS.nam", short_names}}};
            expect_outcome(target(), data, short_names, want, through_executable.count(cut) > 0,
                           "names cut at " + std::to_string(cut));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    EXPECT_EQ(cut, names.size() + 1) << "the table leaves out a length";
}

std::string target_name(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"cardlux_L", "cardlux_M", "cardlux_H", "cardback"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Programs, DamageSweep, testing::Range(0, 4), target_name);

}  // namespace

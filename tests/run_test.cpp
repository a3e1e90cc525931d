// cardlux's conversion loop, in the test's process.
#include "fixture.h"
#include "harness.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

using fixture::Bytes;

namespace {

// Runs the conversion loop directly on small one-graphic libraries and checks how it reports each
// way of stopping. Each case writes its inputs to a fresh directory, opens them and reads the
// header, then may swap one input for a descriptor that cannot be read. The loop then runs inside
// that directory, and its result, the name callback and the directory's contents must agree.
const char* created_name = nullptr;
// Keeps only the pointer, not the text, so the test compares it with null and never reads the
// name.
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
        // 110 bytes still let the header read below complete but end inside the only graphic; 582
        // bytes are enough for the whole run.
        data.resize(c.data_short ? 10 + 100 : 10 + 572);
        fixture::write_file(dir / "B.png", data);
        fixture::write_file(dir / "B.pnm", fixture::names_file(lib));
        auto state = std::make_unique<card::CardluxState>();
        ASSERT_EQ(card::input_open(state->library.data, (dir / "B.png").c_str()), card::OpenStatus::opened);
        ASSERT_EQ(card::input_open(state->library.names, (dir / "B.pnm").c_str()), card::OpenStatus::opened);
        card::LibraryHeader h;
        ASSERT_EQ(card::read_library_header(state->library, h), card::ReadStatus::complete);
        // At most one flag is set per case, so at most one input is swapped, and only after the
        // header was read from the real file.
        for (bool unreadable : {c.data_unreadable, c.names_unreadable}) {
            if (!unreadable)
                continue;
            card::InputFile& in = c.data_unreadable ? state->library.data : state->library.names;
            card::input_close(in);
            // A directory opens read-only, but read() on it fails with an error instead of
            // returning 0 as at end of file.
            in.fd = ::open(odd.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        // The loop is given no directory, so its output lands in the current one.
        ASSERT_EQ(::chdir(dir.path.c_str()), 0);
        created_name = nullptr;
        card::OutputFile out;
        card::Conversion got = card::convert_graphics(*state, *card::find_resolution('L'), 1, out, note);
        ASSERT_EQ(::chdir(home), 0);
        EXPECT_EQ(got, c.outcome) << c.what;
        EXPECT_EQ(created_name != nullptr, c.outcome == card::Conversion::done) << c.what;
        // The two inputs are always there; a finished run adds one image.
        EXPECT_EQ(harness::entries(dir.path).size(), c.outcome == card::Conversion::done ? 3u : 2u) << c.what;
        card::input_close(state->library.data);
        card::input_close(state->library.names);
    }
}

}  // namespace

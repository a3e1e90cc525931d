// The output file: what each way of beginning one does with what stands at
// its name, and what a failure leaves behind.
#include "fixture.h"
#include "harness.h"
#include "output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using card::OutputKind;
using card::PlaceOutcome;
using harness::bytes;

enum class Stands { nothing, file, link, folder };

// Puts what `s` says at `path`: a file "old", a link to `target`, a folder.
void put(Stands s, const std::string& path, const std::string& target)
{
    switch (s) {
    case Stands::nothing:
        break;
    case Stands::file:
        fixture::write_file(path, bytes("old"));
        break;
    case Stands::link:
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        break;
    case Stands::folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    }
}

// Begins the file of `kind` at `path`; an existing name, for a new file,
// is its outcome.
bool begin(card::Output& out, OutputKind kind, const std::string& path, PlaceOutcome& outcome)
{
    if (kind != OutputKind::new_file)
        return card::output_begin_replacing(out, path.c_str(), kind);
    card::CreateStatus status = card::output_begin_new(out, path.c_str());
    outcome = status == card::CreateStatus::exists ? PlaceOutcome::exists : PlaceOutcome::failed;
    return status == card::CreateStatus::created;
}

// "new" written at a name where something stands from the start, or comes
// in the way while the file is written: the name ends up with the new
// contents or, where the file may not replace it, as it was; no temporary
// file is left, and nothing is written through a link.
TEST(OutputFile, WhatStandsAtTheName)
{
    struct Case {
        const char* what;
        OutputKind kind;
        Stands before, during;
        PlaceOutcome outcome;
        const char* after;  // OUT at the end: its contents, "<link>" or "<dir>"
    } cases[] = {
        {"new, nothing there", OutputKind::new_file, Stands::nothing, Stands::nothing, PlaceOutcome::placed, "new"},
        {"new, over a file", OutputKind::new_file, Stands::file, Stands::nothing, PlaceOutcome::exists, "old"},
        {"new, over a link", OutputKind::new_file, Stands::link, Stands::nothing, PlaceOutcome::exists, "<link>"},
        {"new, over a folder", OutputKind::new_file, Stands::folder, Stands::nothing, PlaceOutcome::exists, "<dir>"},
        {"replacing, nothing there", OutputKind::replacing, Stands::nothing, Stands::nothing, PlaceOutcome::placed,
         "new"},
        {"replacing a file", OutputKind::replacing, Stands::file, Stands::nothing, PlaceOutcome::placed, "new"},
        {"replacing a link", OutputKind::replacing, Stands::link, Stands::nothing, PlaceOutcome::placed, "new"},
        {"replacing a file that came meanwhile", OutputKind::replacing, Stands::nothing, Stands::file,
         PlaceOutcome::placed, "new"},
        {"replacing a folder", OutputKind::replacing, Stands::folder, Stands::nothing, PlaceOutcome::failed, "<dir>"},
        {"placing, nothing there", OutputKind::placing_new, Stands::nothing, Stands::nothing, PlaceOutcome::placed,
         "new"},
        {"placing, over a file", OutputKind::placing_new, Stands::file, Stands::nothing, PlaceOutcome::exists, "old"},
        {"placing, a file came meanwhile", OutputKind::placing_new, Stands::nothing, Stands::file,
         PlaceOutcome::exists, "old"},
        {"placing, a link came meanwhile", OutputKind::placing_new, Stands::nothing, Stands::link,
         PlaceOutcome::exists, "<link>"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir, outside;
        const std::string path = dir / "OUT", target = outside / "target";
        fixture::write_file(target, bytes("target"));
        put(c.before, path, target);
        card::Output out;
        PlaceOutcome got = PlaceOutcome::failed;
        if (begin(out, c.kind, path, got)) {
            EXPECT_TRUE(card::output_write(out, "new", 3)) << c.what;
            put(c.during, path, target);
            got = card::output_finish(out);
        }
        EXPECT_EQ(got, c.outcome) << c.what;
        harness::Files expected = {{"OUT", bytes(c.after)}};
        EXPECT_EQ(harness::differences(expected, harness::entries(dir.path)), "") << c.what;
        EXPECT_EQ(harness::differences({{"target", bytes("target")}}, harness::entries(outside.path)), "")
            << c.what << ": written through a link";
        EXPECT_EQ(out.fd, -1) << c.what << ": left open";
    }
}

// A file that cannot be made or written leaves nothing of its own, gives
// the system's error number of the first failure, and leaves what stood at
// its name as it was; so does a file given up.
TEST(OutputFile, WhatAFailureLeaves)
{
    enum class Fault { missing_folder, write_fails, given_up, given_up_placed };
    struct Case {
        const char* what;
        OutputKind kind;
        Fault fault;
        int error;
        harness::Files after;
    } cases[] = {
        {"new, in a missing folder", OutputKind::new_file, Fault::missing_folder, ENOENT, {}},
        {"replacing, in a missing folder", OutputKind::replacing, Fault::missing_folder, ENOENT, {}},
        {"new, a write fails", OutputKind::new_file, Fault::write_fails, EBADF, {}},
        {"replacing, a write fails", OutputKind::replacing, Fault::write_fails, EBADF, {{"OLD", bytes("old")}}},
        {"placing, a write fails", OutputKind::placing_new, Fault::write_fails, EBADF, {{"OLD", bytes("old")}}},
        {"new, given up", OutputKind::new_file, Fault::given_up, 0, {}},
        {"replacing, given up", OutputKind::replacing, Fault::given_up, 0, {{"OLD", bytes("old")}}},
        {"placing, given up once in place", OutputKind::placing_new, Fault::given_up_placed, 0, {}},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        const bool over_old =
            c.kind != OutputKind::new_file && c.fault != Fault::missing_folder && c.fault != Fault::given_up_placed;
        const std::string path = c.fault == Fault::missing_folder ? dir / "none/OUT" : dir / (over_old ? "OLD" : "OUT");
        if (over_old)
            fixture::write_file(path, bytes("old"));
        card::Output out;
        PlaceOutcome outcome = PlaceOutcome::placed;
        bool begun = begin(out, c.kind, path, outcome);
        EXPECT_EQ(begun, c.fault != Fault::missing_folder) << c.what;
        if (begun) {
            card::output_write(out, "ne", 2);
            if (c.fault == Fault::write_fails) {
                // The descriptor goes behind the file's back: the next
                // write fails as a write to a failing disk does.
                ::close(out.fd);
                EXPECT_FALSE(card::output_write(out, "w", 1)) << c.what;
                EXPECT_FALSE(card::output_write(out, "w", 1)) << c.what << ": a second write";
                EXPECT_EQ(card::output_finish(out), PlaceOutcome::failed) << c.what;
            } else {
                if (c.fault == Fault::given_up_placed) {
                    EXPECT_EQ(card::output_finish(out), PlaceOutcome::placed) << c.what;
                }
                card::output_remove(out);
            }
        }
        EXPECT_EQ(out.error, c.error) << c.what;
        EXPECT_EQ(out.failed, c.fault != Fault::given_up && c.fault != Fault::given_up_placed) << c.what;
        EXPECT_EQ(harness::differences(c.after, harness::entries(dir.path)), "") << c.what;
    }
}

}  // namespace

// cardback's reading of a library: the copy of the names file.
#include "data_file.h"
#include "harness.h"
#include "old_library.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// (That cardlux's conversion loop creates no file for a graphic whose
// name record cannot be read is tested with the loop.)
TEST(ReadErrors, TheNamesCopyReportsAnUnreadableNamesFile)
{
    harness::TempDir dir;
    auto lib = std::make_unique<card::GraphicsLibrary>();
    lib->names.fd = unreadable_descriptor(dir);
    lib->names.error = false;
    harness::TempDir target;
    EXPECT_EQ(card::copy_names_file(lib->names, (target / "GRAPHICS.nam").c_str()), card::CopyResult::read_failed);
    EXPECT_TRUE(harness::entries(target.path).empty()) << "no names file and no temporary file are left";
    card::input_close(lib->names);
}

}  // namespace

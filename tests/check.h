// Assertions on what a run left in a directory.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

namespace check {

// Passes when `dir` holds exactly the entries `expected` (see
// harness::entries); a failure names each file that differs and the first
// offset where it does, instead of printing the files.
inline testing::AssertionResult holds(const std::string& dir, const harness::Files& expected)
{
    std::string d = harness::differences(expected, harness::entries(dir));
    if (d.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "in " << dir << ":\n" << d;
}

}  // namespace check

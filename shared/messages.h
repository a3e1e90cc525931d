// The messages about a library that both programs print. Each writes its
// message and returns the exit status of a failed run, 1, which the
// driver returns in turn: nothing here ends the process.
#pragma once

#include "library.h"

namespace card {

constexpr int run_failed = 1;

// Opens the library under the first of `bases` that has one (see
// open_library). When that fails, writes the message (the data files
// named under the first base name, or the names file looked for beside
// the data file) and returns false.
bool open_library_or_report(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count);

// A read of the data file that came up short (`status` not complete).
[[nodiscard]] int fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status);

// A read of the names file that the operating system reported as failed.
[[nodiscard]] int fail_names_unreadable(const GraphicsLibrary& lib);

[[nodiscard]] int fail_wrong_file_type(const GraphicsLibrary& lib);

// A write or close of an output file that failed.
[[nodiscard]] int fail_not_written(const char* name);

}  // namespace card

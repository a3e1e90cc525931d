// The messages about a library that both programs print, and the way they
// end a run that failed. Each reports and ends the process with status 1.
#pragma once

#include "library.h"

#include <string>

namespace card {

[[noreturn]] void fail();

// Opens the library under the first of `bases` that has one (see
// open_library); when none has, names the files under the first base name
// and fails.
void open_library_or_fail(GraphicsLibrary& lib, const std::string* bases, std::size_t base_count);

// A read of the data file that came up short (`status` not complete).
[[noreturn]] void fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status);

// A read of the names file that the operating system reported as failed.
[[noreturn]] void fail_names_unreadable(const GraphicsLibrary& lib);

[[noreturn]] void fail_wrong_file_type(const GraphicsLibrary& lib);

// A write or close of an output file that failed.
[[noreturn]] void fail_not_written(const char* name);

}  // namespace card

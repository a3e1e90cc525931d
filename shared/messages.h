// The reports about a library that both programs make. Their texts come
// from a table of texts (LibraryTexts), library_texts in both programs, so
// that every text is written once, in that table. Each report
// writes its text and returns the exit status of a failed run, 1, which
// the driver returns in turn: nothing here ends the process.
#pragma once

#include "library.h"

namespace card {

constexpr int run_failed = 1;

// The texts of the reports below; each "%s" stands for the name shown.
struct LibraryTexts {
    const char* no_data_file;     // no data file: the first base name, twice
    const char* no_names_file;    // no names file: the names file looked for
    const char* unreadable;       // a file the system could not read
    const char* ended;            // the data file ended early: its name
    const char* wrong_file_type;  // the header is not a library's: the data file
    const char* not_written;      // an output file could not be written: its name
};

// A file that cannot be opened: the names file, or (cardlux) an IMG file
// that cannot be created.
inline constexpr char could_not_open[] = "Could not open %s\n";

// The texts of the reports, the same in both programs.
inline constexpr LibraryTexts library_texts = {
    "Could not open %s.png or %s.pog !\n",  // no data file: the base name twice
    could_not_open,                          // no names file
    "\nCould not read %s\n",                 // a file the system could not read
    "\nUnexpected end of file in %s\n",      // the data file ended early
    "Wrong file type:  %s\n",                // the header is not a library's
    "\nCould not write %s\n",                // an output file could not be written
};

// Opens the library under the first of `bases` that has one (see
// open_library). When that fails, writes the report (the data files
// named under the first base name, or the names file looked for beside
// the data file) and returns false.
bool open_library_or_report(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count,
                            const LibraryTexts& texts);

// A read of the data file that came up short (`status` not complete).
[[nodiscard]] int fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status, const LibraryTexts& texts);

// A read of the names file that the operating system reported as failed.
[[nodiscard]] int fail_names_unreadable(const GraphicsLibrary& lib, const LibraryTexts& texts);

[[nodiscard]] int fail_wrong_file_type(const GraphicsLibrary& lib, const LibraryTexts& texts);

// A write or close of an output file that failed.
[[nodiscard]] int fail_not_written(const char* name, const LibraryTexts& texts);

}  // namespace card

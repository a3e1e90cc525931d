// The cardlux program as a function: the command line in, the texts on
// standard output and the IMG files in the current directory out, and the
// exit status returned. The process itself is never ended here, so the
// same run can be hosted by the program's main, a fuzz target or a page.
#pragma once

#include "img_file.h"
#include "library.h"

#include <cstdint>

namespace card {

// Everything one run holds. Use a fresh, value-initialised one per run:
// the image buffer must be zero at the start, as each graphic that stops
// short keeps the previous graphic's bytes.
struct CardluxState {
    GraphicsLibrary library;
    std::uint8_t image[max_bitmap_size] = {};
    std::uint8_t name_buffer[name_record_size] = {};
};

// The whole program on argv (argv[1] the base name, argv[2] the
// resolution); returns the exit status, 0 or 1.
int cardlux_run(CardluxState& state, int argc, const char* const* argv);

// What the header tests of a run find, in their order.
enum class HeaderVerdict {
    usable,
    unreadable,          // the operating system failed the read
    low_only,            // low resolution only, and M or H asked for
    wrong_file_type,     // not valid, or shorter than a header
    resolution_missing,  // the library lacks the resolution asked for
};

// The name of a verdict, as the page's module gives it: "usable",
// "unreadable", "low_only", "wrong_file_type", "resolution_missing".
constexpr const char* header_verdict_word(HeaderVerdict v)
{
    switch (v) {
    case HeaderVerdict::usable: return "usable";
    case HeaderVerdict::unreadable: return "unreadable";
    case HeaderVerdict::low_only: return "low_only";
    case HeaderVerdict::wrong_file_type: return "wrong_file_type";
    case HeaderVerdict::resolution_missing: return "resolution_missing";
    }
    return "";
}

// Applies the header tests to a header read with `status`.
HeaderVerdict test_header(const LibraryHeader& header, ReadStatus status, const Resolution& res);

enum class Conversion {
    done,
    data_unreadable,      // the operating system failed a read of the data file
    data_ended,           // the data file ended before the last graphic
    names_unreadable,
    too_many_duplicates,  // the sanitised name is in state.name_buffer
    create_failed,        // out.name could not be created
    write_failed,         // out.name could not be written; it was removed
};

// Converts the `count` graphics of the open library at `res`, from the
// first block (M, H) or the first low-resolution record (L) on, into IMG
// files in the current directory. `created` is called with each file's
// name once the file exists and before it is written. Stops at the first
// failure; the files written before it stay.
Conversion convert_graphics(CardluxState& state, const Resolution& res, unsigned count,
                            OutputFile& out, void (*created)(const char* name));

}  // namespace card

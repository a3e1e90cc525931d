// The cardlux program as a function: the command line in, the texts on
// standard output and the IMG files in the current directory out, and the
// exit status returned. The process itself is never ended here, so the
// same run can be hosted by the program's main, a fuzz target or a page.
#pragma once

#include "img_file.h"
#include "library.h"
#include "memory_library.h"
#include "namer.h"

#include <cstddef>
#include <cstdint>

namespace card {

// Everything one run holds. Use a fresh, value-initialised one per run
// (or the program's static one): the image buffer must be zero at the
// start, as each graphic that stops short keeps the previous graphic's
// bytes, and so must the name buffer. The large buffers have no
// initialisers of their own, so that no start-up code zeroes them again.
//
// Only the pages a run touches take memory, and the order keeps those
// few: the small members, the image buffer and the data file's buffer,
// whose reads end on a page boundary (their size is set from where the
// buffer lies), follow each other.
struct CardluxState {
    FileReader reader;   // the data file as the walk reads it
    MemoryLibrary view;  // the library as the walk sees it, through `reader`
    Namer namer;         // its buffer carries the name from graphic to graphic
    // The bitmap at its start, and room for the IMG file that is laid out
    // over it for its write (write_img_file).
    std::uint8_t image[max_img_file_size];
    GraphicsLibrary library;
};

// The whole program on argv (argv[1] the base name, argv[2] the
// resolution); returns the exit status, 0 or 1.
int cardlux_run(CardluxState& state, int argc, const char* const* argv);

enum class Conversion {
    done,
    data_unreadable,      // the operating system failed a read of the data file
    data_ended,           // the data file ended before the last graphic
    names_unreadable,
    too_many_duplicates,  // the sanitised name is in state.namer.buffer
    create_failed,        // out.name could not be created
    write_failed,         // out.name could not be written; it was removed
};

// Converts the `count` graphics of the open library at `res`, from the
// first block (M, H) or the first low-resolution record (L) on, into IMG
// files in the current directory, through the walk with cardlux's
// options (each graphic over the one before, stopping at the first
// fault). `created` is called with each file's name once the file exists
// and before it is written. Stops at the first failure; the files written
// before it stay.
Conversion convert_graphics(CardluxState& state, const Resolution& res, unsigned count,
                            OutputFile& out, void (*created)(const char* name));

}  // namespace card

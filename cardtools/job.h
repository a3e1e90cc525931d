// What the pool runs for a subcommand over libraries: one job a library.
// A job reads the library, does its work and returns what to print; the
// pool prints the reports of all libraries in their order. The pool knows
// no subcommand: each gives it a Job.
#pragma once

#include "collect.h"
#include "encode.h"
#include "load.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

struct Report {
    std::string out;       // for standard output
    std::string err;       // for standard error, whole lines "cardtools: PATH: what\n"
    bool failed = false;   // anything went wrong
    bool skipped = false;  // found in a folder and no library: passed over
};

// Everything one worker reuses from library to library.
struct Worker {
    ReadBuffer read_buffer;  // every data file is read in it
    Encoder encoder;
    std::uint8_t image[card::max_bitmap_size] = {};
    std::atomic<unsigned long>* graphics_done = nullptr;  // progress, counted as graphics finish
    void (*graphic_counted)(void* context) = nullptr;     // called after each count
    void* progress_context = nullptr;
};

// Counts a graphic done, for the progress bar.
void count_graphic(Worker& worker);

// How the reports' standard output makes the run's: `first` before the
// first report that prints anything, `between` between two such, `last`
// after the last; `none` alone where no report prints anything. Empty
// texts: the reports one after another, as they are.
struct OutputJoin {
    const char* first = "";
    const char* between = "";
    const char* last = "";
    const char* none = "";
};

struct Job {
    // The work on one library, with the subcommand's `options`.
    Report (*run)(const LibraryEntry& entry, const void* options, Worker& worker) = nullptr;
    const void* options = nullptr;
    OutputJoin join;
};

// What every subcommand over libraries takes from its command line.
struct RunOptions {
    std::vector<std::string> paths;  // libraries and folders
    unsigned jobs = 0;               // libraries worked on at once; 0: one a core
    bool quiet = false;              // no progress bar
    card::NameRule rule = card::NameRule::exact;  // of the output folders and the file names
};

// What every subcommand that writes files takes from its command line.
struct WriteOptions {
    std::string out_dir;     // "" : the current folder
    bool overwrite = false;  // replace what is there
    bool dry_run = false;    // print what would be written; write nothing
};

}  // namespace cardtools

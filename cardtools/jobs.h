// What cardtools does to one library, for each subcommand. A job reads
// the library, does its work and returns what to print; the pool prints
// the reports of all libraries in their order.
#pragma once

#include "collect.h"
#include "encode.h"
#include "load.h"
#include "names.h"
#include "print.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

enum class Command { export_graphics, list, check, sheet };
enum class SheetFormat { pdf, svg };

constexpr char all_resolutions = 'A';

struct Options {
    Command command = Command::export_graphics;
    EncodeOptions encode;
    char letter = 0;              // L, M or H; 0: the highest the library holds;
                                  // all_resolutions: each it holds (export)
    bool manifest = false;        // export: library.json beside the files
    std::string out_dir;          // "" : the current folder
    unsigned jobs = 1;
    bool overwrite = false;
    bool dry_run = false;
    bool quiet = false;
    bool json = false;
    card::NameRule rule = card::NameRule::exact;
    SheetFormat sheet_format = SheetFormat::pdf;
    PageRequest pages;            // sheet: the paper and how the graphics fill it
    std::vector<std::string> paths;
};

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

Report run_job(const LibraryEntry& entry, const Options& options, Worker& worker);

}  // namespace cardtools

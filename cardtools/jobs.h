// What cardtools does to one library, for each subcommand. A job reads
// the library, does its work and returns what to print; the pool prints
// the reports of all libraries in their order.
#pragma once

#include "job.h"
#include "names.h"
#include "print.h"

#include <string>
#include <vector>

namespace cardtools {

enum class Command { export_graphics, sheet };
enum class SheetFormat { pdf, svg };

constexpr char all_resolutions = 'A';

struct Options {
    Command command = Command::export_graphics;
    EncodeOptions encode;
    char letter = 0;              // L, M or H; 0: the highest the library holds;
                                  // all_resolutions: each it holds (export)
    bool manifest = false;        // export: library.json beside the files
    std::string out_dir;          // "" : the current folder
    unsigned jobs = 0;            // 0: one a core
    bool overwrite = false;
    bool dry_run = false;
    bool quiet = false;
    card::NameRule rule = card::NameRule::exact;
    SheetFormat sheet_format = SheetFormat::pdf;
    PageRequest pages;            // sheet: the paper and how the graphics fill it
    std::vector<std::string> paths;
};

// The job of `options` (an Options) on one library.
Report run_job(const LibraryEntry& entry, const void* options, Worker& worker);

}  // namespace cardtools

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

enum class SheetFormat { pdf, svg };

struct Options {
    RunOptions run;
    WriteOptions write;
    char letter = 0;              // L, M or H; 0: the highest the library holds
    SheetFormat sheet_format = SheetFormat::pdf;
    PageRequest pages;            // sheet: the paper and how the graphics fill it
};

// The job of `options` (an Options) on one library.
Report run_job(const LibraryEntry& entry, const void* options, Worker& worker);

}  // namespace cardtools

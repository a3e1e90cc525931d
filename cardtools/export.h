// cardtools export: every graphic of each library to a file of its own,
// in the format of the writers' table asked for (encode.h), in a folder
// a library under the output folder.
#pragma once

#include "encode.h"
#include "job.h"

namespace cardtools {

constexpr char all_resolutions = 'A';

struct ExportOptions {
    RunOptions run;
    WriteOptions write;
    EncodeOptions encode;
    char letter = 0;        // L, M or H; 0: the highest the library holds;
                            // all_resolutions: each it holds, in subfolders l/, m/ and h/
    bool manifest = false;  // library.json beside the files
    bool dropped = false;   // the paths were dropped on the program: say where the
                            // pictures are, and wait for a key in a console of its own
};

// Exports every library of options.run.paths: the failures on standard
// error, a dry run's files on standard output; returns the exit status.
int run_export(const ExportOptions& options);

}  // namespace cardtools

// cardtools list: each library's resolutions and graphics, with the file
// names export gives them; as lines, or as one JSON array.
#pragma once

#include "job.h"

namespace cardtools {

struct ListOptions {
    RunOptions run;
    bool json = false;  // one JSON array, one object per library
};

// Lists every library of options.run.paths on standard output, the
// failures on standard error; returns the exit status.
int run_list(const ListOptions& options);

}  // namespace cardtools

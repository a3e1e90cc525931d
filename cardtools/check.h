// cardtools check: every graphic of each library read at every resolution
// it holds, and each fault of the library reported on standard output.
#pragma once

#include "job.h"

namespace cardtools {

struct CheckOptions {
    RunOptions run;
};

// Checks every library of options.run.paths: a line a fault, or "PATH:
// ok"; returns the exit status (1 where any library has a fault).
int run_check(const CheckOptions& options);

}  // namespace cardtools

// The two programs' own code called in this process, for the sweeps that
// run a program thousands of times: a call costs no process start, so a
// sweep runs every case in seconds, under the same sanitizers. Each call
// runs in a directory of its own, as the program would run in it.
#pragma once

#include "harness.h"
#include "programs.h"

#include <string>
#include <vector>

namespace in_process {

// Runs the code of `p` (cardlux_run for cardlux; cardback's own main for
// cardback) with the command line `args` and `dir` as the current
// directory, and returns its exit status and what it wrote to standard
// output and standard error. The descriptors a run leaves open are closed afterwards, as the
// end of its process would close them; nothing of the run stays in this
// process but what the program keeps in its own fixed storage, which it
// sets anew on every run.
harness::RunResult run(const programs::Program& p, const std::string& dir, const std::vector<std::string>& args);

}  // namespace in_process

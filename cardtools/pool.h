// A fixed pool of workers that take whole libraries from a queue. The
// reports are printed in the libraries' order, each library's together,
// whatever the order in which they finish; on a terminal, standard error
// shows a progress bar meanwhile.
#pragma once

#include "job.h"
#include "platform.h"

#include <vector>

namespace cardtools {

// The most workers a run has (-j). Each has at most one file in the
// making at a time, so that a signal finds every one in the platform's
// table of incomplete files.
constexpr unsigned max_jobs = 1024;
static_assert(max_jobs <= card::incomplete_slots);

// Finds the libraries of `run.paths` (collect_libraries) and runs `job`
// on each with `run.jobs` workers (0: one a core), the progress bar on
// standard error where it is a terminal, unless `run.quiet`. Standard
// output gets the reports' output joined as job.join says. Out of
// memory, says so. Returns whether anything failed.
bool run_all(const RunOptions& run, const Job& job);

}  // namespace cardtools

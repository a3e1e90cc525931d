// A fixed pool of workers that take whole libraries from a queue. The
// reports are printed in the libraries' order, each library's together,
// whatever the order in which they finish; on a terminal, standard error
// shows a progress bar meanwhile.
#pragma once

#include "jobs.h"
#include "platform.h"

#include <vector>

namespace cardtools {

// The most workers a run has (-j). Each has at most one file in the
// making at a time, so that a signal finds every one in the platform's
// table of incomplete files.
constexpr unsigned max_jobs = 1024;
static_assert(max_jobs <= card::incomplete_slots);

// Runs every entry with `options.jobs` workers; returns whether any job
// failed. With `options.json`, standard output gets one JSON array.
bool run_all(const std::vector<LibraryEntry>& entries, const Options& options, bool progress);

}  // namespace cardtools

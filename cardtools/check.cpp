/*
 * Reads one whole library per job and turns each fault found into a line of that job's Report.
 * run_check hands check_library to run_all; check_library opens the library, tests its facts and
 * names file, then walks the graphics of each resolution held. The bitmaps land in the worker's
 * image buffer and are not looked at: the status of each result is what counts.
 */
#include "check.h"

#include "escape.h"
#include "naming.h"
#include "open_library.h"
#include "pool.h"
#include "report.h"

#include <string>
#include <vector>

namespace cardtools {

namespace {

Report check_library(const LibraryEntry& e, const void*, Worker& w)
{
    Report r;
    OpenedLibrary o;
    const std::string shown = shown_text(e.shown);
    if (!open_library(e, o, r, false, w)) {
        if (o.bad_header && !r.skipped) {
            // A bad header is a fault of the library: part of the report.
            r.out += shown + ": bad header: not a graphics library\n";
            r.err.clear();
        }
        return r;
    }
    std::size_t faults = 0;
    auto fault = [&](const std::string& what) {
        r.out += shown + ": " + what + "\n";
        ++faults;
    };
    if (o.facts.count > 0 && highest_held(o.facts) == nullptr)
        fault(no_resolution);
    // A names file that stops inside a record still counts as short, and the division drops the
    // part record: 99 and a half records for 100 graphics are reported as "99 of 100".
    if (!o.lib.has_names)
        fault(no_names_file(e));
    else if (o.lib.memory.names_size < std::size_t{o.facts.count} * card::name_record_size)
        fault("the names file holds " + std::to_string(o.lib.memory.names_size / card::name_record_size) + " of " +
              std::to_string(o.facts.count) + " name records");
    // The names are made once, in index order, before the walks, so that a fault at any resolution
    // can look its file name up by result.index.
    GraphicNamer namer(o.lib.memory, card::NameRule::exact);
    std::vector<std::string> names;
    for (unsigned i = 0; i < o.facts.count; ++i)
        names.push_back(name_graphic(namer, i).file);
    for (const card::Resolution& res : card::resolutions) {
        // The index is the distance of `res` from the start of the table, so `res` must stay a
        // reference into card::resolutions; a copy would break the subtraction.
        if (!o.facts.holds[&res - card::resolutions])
            continue;
        card::GraphicWalk walk = card::start_graphic_walk(o.lib.memory, o.facts, res);
        std::string what;
        // Leaves the loop rather than trying the next resolution, which would read the same file;
        // read_failed below deals with it.
        if (card::data_unreadable(o.lib.memory))
            break;
        if (!walk_usable(walk, what)) {
            fault(std::string(res.word) + " resolution: " + what);
            continue;
        }
        card::GraphicResult result;
        while (card::next_graphic(walk, w.image, result)) {
            count_graphic(w);
            if (result.status != card::GraphicStatus::whole)
                fault(graphic_fault(result, names[result.index], res));
        }
    }
    // Must come before the verdict: a library whose read failed part way may have no faults
    // counted and would otherwise be called ok.
    if (read_failed(e, o, r))
        return r;
    if (faults == 0)
        r.out += shown + ": ok\n";
    else
        r.failed = true;
    return r;
}

}  // namespace

int run_check(const CheckOptions& options)
{
    return run_all(options.run, Job{check_library, &options, {}}) ? 1 : 0;
}

}  // namespace cardtools

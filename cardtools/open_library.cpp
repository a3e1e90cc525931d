/*
 * Turns a collection entry into an opened library, a resolution and a started walk over its
 * graphics. open_walk chains the steps: open_library loads the files and reads the header facts,
 * chosen_resolution picks the resolution, and the walk is then started and checked. A failure adds
 * a message to the caller's Report and sets r.failed, while the return value only says whether to
 * go on. The two can differ: a missing names file may set r.failed and still give true.
 */
#include "open_library.h"

#include "escape.h"
#include "report.h"

namespace cardtools {

namespace {

// The resolution a run works at, or nullptr with the failure reported.
const card::Resolution* chosen_resolution(const LibraryEntry& e, const OpenedLibrary& o, char letter, Report& r)
{
    if (letter == 0) {
        const card::Resolution* res = highest_held(o.facts);
        if (res == nullptr && o.facts.count > 0) {
            r.err += message(e.shown, no_resolution);
            r.failed = true;
            return nullptr;
        }
        // An empty library: nothing to write at any resolution.
        return res == nullptr ? &card::resolutions[0] : res;
    }
    // A resolution asked for by letter is not swapped for another one the library holds; if the
    // header does not make it usable, the library fails.
    const card::Resolution* res = card::find_resolution(letter);
    if (card::header_verdict(o.facts.header, o.facts.header_read, res) != card::HeaderVerdict::usable) {
        r.err += message(e.shown, std::string("holds no ") + res->word + "-resolution graphics");
        r.failed = true;
        return nullptr;
    }
    return res;
}

}  // namespace

bool read_failed(const LibraryEntry& e, const OpenedLibrary& o, Report& r)
{
    if (!card::data_unreadable(o.lib.memory))
        return false;
    r.err += message(e.shown, "cannot read: " + read_error_text(o.lib));
    r.failed = true;
    return true;
}

bool open_library(const LibraryEntry& e, OpenedLibrary& o, Report& r, bool report_names, Worker& w)
{
    // The entry's own error is printed as it stands, without e.shown before it, and no file is
    // loaded.
    if (!e.error.empty()) {
        r.err += "cardtools: " + shown_text(e.error) + "\n";
        r.failed = true;
        return false;
    }
    std::string error;
    switch (load_library(e, o.lib, w.read_buffer, error)) {
    case LoadStatus::loaded: break;
    case LoadStatus::unreadable_data:
        r.err += message(e.shown, "cannot read: " + error);
        r.failed = true;
        return false;
    case LoadStatus::unreadable_names:
        // A names file that cannot be read stops the library and is named itself in the message;
        // one that is merely absent does not stop it (see has_names below).
        r.err += message(path_text(e.names), "cannot read: " + error);
        r.failed = true;
        return false;
    }
    o.facts = card::read_library_facts(o.lib.memory);
    if (!o.facts.valid) {
        o.bad_header = true;
        if (e.found_in_folder) {
            r.skipped = true;  // a picture or other file that only shares the extension
            return false;
        }
        r.err += message(e.shown, "not a graphics library (its header is not one)");
        r.failed = true;
        return false;
    }
    // Tested only after the header, so that a file passed over for its header draws no complaint
    // about names.
    if (!o.lib.has_names && report_names) {
        r.err += message(e.shown, no_names_file(e) + "; the graphics are named UNNAMED-001 on");
        r.failed = true;
    }
    return true;
}

const card::Resolution* highest_held(const card::LibraryFacts& f)
{
    // holds is indexed like card::resolutions, so counting down meets the highest first: with
    // entries 0 and 1 held, resolutions[1] is returned.
    for (int i = 2; i >= 0; --i)
        if (f.holds[i])
            return &card::resolutions[i];
    return nullptr;
}

bool walk_usable(const card::GraphicWalk& w, std::string& what)
{
    if (w.index_missing)
        what = "the data file ends inside the resolution index";
    else if (w.index_outside)
        what = "the resolution index points past the end of the data file";
    else
        return true;
    return false;
}

const card::Resolution* open_walk(const LibraryEntry& e, char letter, OpenedLibrary& o, Report& r,
                                  card::GraphicWalk& walk, Worker& w)
{
    if (!open_library(e, o, r, true, w))
        return nullptr;
    const card::Resolution* res = chosen_resolution(e, o, letter, r);
    if (res == nullptr)
        return nullptr;
    walk = card::start_graphic_walk(o.lib.memory, o.facts, *res);
    // Asked before the walk's own faults are judged, so that a failed read is reported as one and
    // not as a damaged index.
    if (read_failed(e, o, r))
        return nullptr;
    std::string what;
    // With a count of 0 there is no graphic to find, so faults of the index are let pass and an
    // empty library still opens.
    if (o.facts.count > 0 && !walk_usable(walk, what)) {
        r.err += message(e.shown, std::string(res->word) + " resolution: " + what);
        r.failed = true;
        return nullptr;
    }
    return res;
}

}  // namespace cardtools

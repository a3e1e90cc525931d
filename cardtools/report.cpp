/*
 * Builds the texts that go into a library's Report and records failures there. The two reporting
 * functions each run one file operation, turn a bad outcome into a line on r.err and set r.failed
 * beside it, so text and status stay in step. refuse_device_folder stands apart: it takes no
 * Report and prints straight to standard error.
 */
#include "report.h"

#include "escape.h"
#include "output.h"

#include <cstdio>

namespace cardtools {

std::string message(const std::string& path, const std::string& what)
{
    return "cardtools: " + shown_text(path) + ": " + what + "\n";
}

std::string graphic_fault(const card::GraphicResult& g, const std::string& file, const card::Resolution& res)
{
    // g.index counts from 0 and the report from 1, so index 2 reads as graphic 3.
    return "graphic " + std::to_string(g.index + 1) + " (" + file + "), " + res.word +
           " resolution: " + card::graphic_status_texts(g.status).clause;
}

std::string no_names_file(const LibraryEntry& e)
{
    if (!e.names_taken.empty())
        return "no names file (" + shown_text(e.names_taken) + ")";
    return "no names file (" + shown_text(e.base) + (e.old_pair ? ".nam" : ".pnm") + ")";
}

void write_reported(Report& r, const std::string& path, const std::uint8_t* bytes, std::size_t size,
                    bool overwrite)
{
    std::string error;
    switch (write_output(path, bytes, size, overwrite, error)) {
    case WriteOutcome::written:
        break;
    case WriteOutcome::exists:
        r.err += message(path, write_outcome_text(WriteOutcome::exists, error));
        r.failed = true;
        break;
    case WriteOutcome::failed:
        r.err += message(path, write_outcome_text(WriteOutcome::failed, error));
        r.failed = true;
        break;
    }
}

bool make_folders_reported(Report& r, const std::string& out_dir, const std::vector<std::string>& parts,
                           const std::string& shown)
{
    std::string where, error;
    switch (make_folders(out_dir, parts, where, error)) {
    case FolderOutcome::made:
        return true;
    case FolderOutcome::link:
        // This line names the path make_folders gave in `where`; the other failure names the
        // caller's `shown`.
        r.err += message(where, folder_outcome_text(FolderOutcome::link, error));
        break;
    case FolderOutcome::failed:
        r.err += message(shown, folder_outcome_text(FolderOutcome::failed, error));
        break;
    }
    // Both failures end here; success has returned already.
    r.failed = true;
    return false;
}

bool refuse_device_folder(const std::string& out_dir)
{
    std::string device = device_part(out_dir);
    if (device.empty())
        return false;
    // Names the device only where it is part of a longer path, so that out_dir is not given twice
    // in one line.
    std::string what = device == out_dir ? "a device" : shown_text(device) + " is a device";
    std::fprintf(stderr, "cardtools: %s: %s, not a folder\n", shown_text(out_dir).c_str(), what.c_str());
    return true;
}

}  // namespace cardtools

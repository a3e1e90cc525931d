/*
 * Writes the graphics of each library as picture files, one file a graphic, with a JSON manifest
 * beside them if asked. run_export hands export_library to run_all as a Job. Each call opens one
 * library, starts a walk over one resolution or over each one held, and lets export_resolution
 * name, encode and write what the walk decodes into the worker's image buffer. The manifest is
 * sized before the walks, gets its file names during them and is written last, once read_failed
 * finds nothing wrong. Failures gather in the Report, and a damaged graphic does not stop the ones
 * after it.
 */
#include "export.h"

#include "escape.h"
#include "manifest.h"
#include "naming.h"
#include "open_library.h"
#include "pool.h"
#include "report.h"
#include "system.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cardtools {

namespace {

// Exports the graphics of `walk` at `res` into `folder`, the folder of
// `parts` under the output folder; with a manifest, records each written
// file's name (relative to the manifest) in it.
void export_resolution(const LibraryEntry& e, const ExportOptions& opt, Worker& w, const OpenedLibrary& o,
                       const card::Resolution& res, card::GraphicWalk& walk, const std::vector<std::string>& parts,
                       const std::string& folder, const std::string& sub, Manifest* manifest, Report& r)
{
    // A folder that cannot be made ends this resolution before anything is decoded; a dry run must
    // leave the disk alone, so it skips the step.
    if (!opt.write.dry_run && !make_folders_reported(r, opt.write.out_dir, parts, folder))
        return;
    GraphicNamer namer(o.lib.memory, opt.run.rule);
    card::GraphicResult result;
    while (card::next_graphic(walk, w.image, result)) {
        // Named before the status is looked at, because the message about a damaged graphic needs
        // the file name too.
        GraphicName name = name_graphic(namer, result.index);
        std::string file = name.file + opt.encode.writer->extension;
        std::string path = folder + "/" + file;
        // Counted ahead of every `continue` below, so that damaged graphics also move the progress
        // on.
        count_graphic(w);
        if (result.status != card::GraphicStatus::whole) {
            r.err += message(e.shown, graphic_fault(result, name.file, res) + "; not written");
            r.failed = true;
            continue;
        }
        // The subtraction gives the place of `res` in the table, 1 for its second entry. It works
        // only while `res` refers to the table's own element; a copy would give a meaningless
        // index.
        if (manifest != nullptr)
            manifest->graphics[result.index].files[&res - card::resolutions] = sub + file;
        if (opt.write.dry_run) {
            r.out += shown_text(path) + "\n";
            continue;
        }
        // The encoded bytes lie at the front of w.encoder.file, which the worker reuses, so they
        // are written before the walk moves on. A size of 0 means the encoder failed.
        std::size_t size = opt.encode.writer->encode(w.encoder, opt.encode, res, w.image);
        if (size == 0) {
            r.err += message(path, "cannot compress the picture");
            r.failed = true;
            continue;
        }
        write_reported(r, path, w.encoder.file.data(), size, opt.write.overwrite);
    }
}

// The manifest of a library, its files still to be filled in.
Manifest start_manifest(const LibraryEntry& e, const OpenedLibrary& o)
{
    Manifest m;
    m.library = path_text(e.data.filename());
    std::memcpy(m.header, o.facts.header.bytes, card::header_size);
    // Keeps the low three bits only: flags of 13 (binary 1101) become 5 (binary 101).
    m.resolutions = static_cast<std::uint8_t>(o.facts.flags & 7);
    // One entry a graphic, so that export_resolution can index it with result.index directly.
    m.graphics.resize(o.facts.count);
    for (unsigned i = 0; i < o.facts.count; ++i) {
        ManifestGraphic& g = m.graphics[i];
        // Blanks first, so that any byte read_graphic_name leaves alone reads as a space.
        std::memset(g.record, ' ', card::name_record_size);
        g.name = record_text(g.record, card::read_graphic_name(o.lib.memory, i, g.record));
    }
    return m;
}

Report export_library(const LibraryEntry& e, const void* options, Worker& w)
{
    // Nothing checks this cast: the Job must carry a pointer to ExportOptions, as run_export's
    // does.
    const ExportOptions& opt = *static_cast<const ExportOptions*>(options);
    Report r;
    OpenedLibrary o;
    card::GraphicWalk walk;
    const fs::path library_folder = output_path(opt.write.out_dir, e.out_folder);
    const std::string folder = path_text(library_folder);
    std::unique_ptr<Manifest> manifest;
    if (opt.letter == all_resolutions) {
        // Every resolution the library holds, each in its own subfolder.
        if (!open_library(e, o, r, true, w) || o.facts.count == 0)
            return r;
        if (opt.manifest)
            manifest = std::make_unique<Manifest>(start_manifest(e, o));
        for (const card::Resolution& res : card::resolutions) {
            if (!o.facts.holds[&res - card::resolutions])
                continue;
            walk = card::start_graphic_walk(o.lib.memory, o.facts, res);
            std::string what;
            // Failed reads concern the whole library, so the loop ends here and read_failed deals
            // with them below. An unusable walk, by contrast, costs only its own resolution.
            if (card::data_unreadable(o.lib.memory))
                break;
            if (!walk_usable(walk, what)) {
                r.err += message(e.shown, std::string(res.word) + " resolution: " + what);
                r.failed = true;
                continue;
            }
            // Setting bit 0x20 makes an ASCII capital lower case: 'L' (0x4C) becomes 'l' (0x6C).
            std::string sub(1, static_cast<char>(res.letter | 0x20));
            std::vector<std::string> parts = e.out_folder;
            parts.push_back(sub);
            export_resolution(e, opt, w, o, res, walk, parts, path_text(library_folder / text_path(sub)), sub + "/",
                              manifest.get(), r);
            if (card::data_unreadable(o.lib.memory))
                break;
        }
    } else {
        const card::Resolution* res = open_walk(e, opt.letter, o, r, walk, w);
        if (res == nullptr || o.facts.count == 0)
            return r;
        if (opt.manifest)
            manifest = std::make_unique<Manifest>(start_manifest(e, o));
        export_resolution(e, opt, w, o, *res, walk, e.out_folder, folder, "", manifest.get(), r);
    }
    // A library whose reads failed gets no manifest: its files are not all there.
    if (read_failed(e, o, r))
        return r;
    if (manifest != nullptr) {
        std::string path = folder + "/" + manifest_name;
        if (opt.write.dry_run) {
            r.out += shown_text(path) + "\n";
        } else {
            std::string json = manifest_json(*manifest);
            write_reported(r, path, reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), opt.write.overwrite);
        }
    }
    return r;
}

}  // namespace

int run_export(const ExportOptions& options)
{
    if (refuse_device_folder(options.write.out_dir))
        return 1;
    bool failed = run_all(options.run, Job{export_library, &options, {}});
    if (options.dropped) {
        std::printf(failed ? "Not everything could be exported (see above); what could is in \"%s\".\n"
                           : "The pictures are in \"%s\".\n",
                    shown_text(options.write.out_dir).c_str());
        // Flushed before the wait, or the message could still sit in the buffer while the program
        // waits for a key.
        std::fflush(stdout);
        if (console_is_own())
            wait_for_key("Press a key to close this window.\n");
    }
    return failed ? 1 : 0;
}

}  // namespace cardtools

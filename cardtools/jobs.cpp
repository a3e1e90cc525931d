/*
 * Does the work of one library for two subcommands, picked in run_job. export_job writes each
 * graphic to a file of its own as soon as it is decoded, and a manifest at the end if asked.
 * sheet_job sets the graphics out on pages, as one PDF or as one SVG file a page, and keeps all of
 * it in memory until the library has been read through. Both decode through a walk into the
 * worker's image buffer, name graphics with a GraphicNamer and gather text and failures in the
 * Report they return.
 */
#include "jobs.h"

#include "escape.h"
#include "load.h"
#include "manifest.h"
#include "memory_library.h"
#include "naming.h"
#include "open_library.h"
#include "output.h"
#include "pdf.h"
#include "report.h"
#include "sheet.h"
#include "system.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace cardtools {

namespace {

// The folder as text, for messages and for joining file names with "/". Exports with subfolders
// pass their longer `parts` here, and the overload below gives the library's own folder.
std::string output_folder(const Options& opt, const std::vector<std::string>& parts)
{
    return path_text(output_path(opt.out_dir, parts));
}

std::string output_folder(const Options& opt, const LibraryEntry& e) { return output_folder(opt, e.out_folder); }

// Exports the graphics of `walk` at `res` into `folder`; with a manifest,
// records each written file's name (relative to the manifest) in it.
void export_resolution(const LibraryEntry& e, const Options& opt, Worker& w, const OpenedLibrary& o,
                       const card::Resolution& res, card::GraphicWalk& walk,
                       const std::vector<std::string>& parts, const std::string& sub, Manifest* manifest,
                       Report& r)
{
    std::string folder = output_folder(opt, parts);
    // Without its folder no file could be written, so the walk is not even started.
    if (!opt.dry_run && !make_folders_reported(r, opt.out_dir, parts, folder))
        return;
    GraphicNamer namer(o.lib.memory, opt.rule);
    card::GraphicResult result;
    while (card::next_graphic(walk, w.image, result)) {
        GraphicName name = name_graphic(namer, result.index);
        std::string file = name.file + opt.encode.writer->extension;
        std::string path = folder + "/" + file;
        count_graphic(w);
        // Only whole graphics become files; sheet_job, in contrast, draws damaged ones as far as
        // they go.
        if (result.status != card::GraphicStatus::whole) {
            r.err += message(e.shown, graphic_fault(result, name.file, res) + "; not written");
            r.failed = true;
            continue;
        }
        // `sub` is "h/" or the like when each resolution has its own subfolder and empty
        // otherwise, so the recorded name leads from the manifest's folder to the file. The index
        // is the place of `res` in the table, hence the reference to the table's own element.
        if (manifest != nullptr)
            manifest->graphics[result.index].files[&res - card::resolutions] = sub + file;
        if (opt.dry_run) {
            r.out += shown_text(path) + "\n";
            continue;
        }
        std::size_t size = encode_graphic(w.encoder, opt.encode, res, w.image);
        if (size == 0) {
            r.err += message(path, "cannot compress the picture");
            r.failed = true;
            continue;
        }
        write_reported(r, path, w.encoder.file.data(), size, opt.overwrite);
    }
}

// The manifest of a library, its files still to be filled in.
Manifest start_manifest(const LibraryEntry& e, const OpenedLibrary& o)
{
    Manifest m;
    m.library = path_text(e.data.filename());
    std::memcpy(m.header, o.facts.header.bytes, card::header_size);
    m.resolutions = static_cast<std::uint8_t>(o.facts.flags & 7);
    // Sized up front: the walk's result.index is used on this vector with no check of its own.
    m.graphics.resize(o.facts.count);
    for (unsigned i = 0; i < o.facts.count; ++i) {
        ManifestGraphic& g = m.graphics[i];
        std::memset(g.record, ' ', card::name_record_size);
        // read_graphic_name is an argument here, so it has filled g.record by the time record_text
        // looks at it.
        g.name = record_text(g.record, card::read_graphic_name(o.lib.memory, i, g.record));
    }
    return m;
}

// Exports one resolution, or each one held if the letter is all_resolutions. The first way opens
// the library through open_walk, the second opens it once and starts a new walk for each
// resolution. A library without graphics returns before any folder or manifest is made.
Report export_job(const LibraryEntry& e, const Options& opt, Worker& w)
{
    Report r;
    OpenedLibrary o;
    card::GraphicWalk walk;
    std::string folder = output_folder(opt, e);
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
            // Asked before walk_usable, so that a failed read is not reported as a fault of this
            // one resolution.
            if (card::data_unreadable(o.lib.memory))
                break;
            if (!walk_usable(walk, what)) {
                r.err += message(e.shown, std::string(res.word) + " resolution: " + what);
                r.failed = true;
                continue;
            }
            std::string sub(1, static_cast<char>(res.letter | 0x20));
            // A copy, so that each resolution adds its subfolder to the library's own parts and
            // not to those of the one before.
            std::vector<std::string> parts = e.out_folder;
            parts.push_back(sub);
            export_resolution(e, opt, w, o, res, walk, parts, sub + "/", manifest.get(), r);
            if (card::data_unreadable(o.lib.memory))
                break;
        }
    } else {
        // open_walk both opens the library and settles on the resolution; null ends the job with
        // the report as it stands.
        const card::Resolution* res = open_walk(e, opt.letter, o, r, walk, w);
        if (res == nullptr || o.facts.count == 0)
            return r;
        if (opt.manifest)
            manifest = std::make_unique<Manifest>(start_manifest(e, o));
        export_resolution(e, opt, w, o, *res, walk, e.out_folder, "", manifest.get(), r);
    }
    // A library whose reads failed gets no manifest: its files are not all there.
    if (read_failed(e, o, r))
        return r;
    // Comes after the walks because export_resolution fills in the file names as it goes.
    if (manifest != nullptr) {
        std::string path = folder + "/" + manifest_name;
        if (opt.dry_run) {
            r.out += path + "\n";
        } else {
            std::string json = manifest_json(*manifest);
            write_reported(r, path, reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), opt.overwrite);
        }
    }
    return r;
}

// Pages are built strictly in order while the walk runs, and files are written only at the very
// end. A failed read or a zlib failure returns before that, so neither leaves half a sheet on the
// disk.
Report sheet_job(const LibraryEntry& e, const Options& opt, Worker& w)
{
    Report r;
    OpenedLibrary o;
    card::GraphicWalk walk;
    const card::Resolution* res = open_walk(e, opt.letter, o, r, walk, w);
    if (res == nullptr)
        return r;
    PageLayout layout;
    std::string error;
    // The layout depends on the pixel size of the chosen resolution, so it can be planned only
    // after open_walk.
    if (!plan_pages(opt.pages, res->width, res->height, layout, error)) {
        r.err += message(e.shown, error);
        r.failed = true;
        return r;
    }
    const unsigned pages = page_count(layout, o.facts.count);
    const bool svg = opt.sheet_format == SheetFormat::svg;
    // Made when a worker first draws SVG, then kept in its encoder for the libraries that follow.
    if (svg && !w.encoder.svg_work)
        w.encoder.svg_work = std::make_unique<card::SvgWork>();
    // The SVG pages escape the bytes as they read them; the PDF's text is
    // the characters they read, in UTF-8.
    const std::string title = utf8_text(e.data), pdf_title = utf8_of(title, Reading::utf8);
    // The PDF file, or one SVG file a page.
    std::vector<std::string> files;
    PdfWriter pdf;
    Sheet sheet;
    unsigned page = 0;
    // Closes the page that is open, if there is one, and opens the next. `page` is 0 before the
    // first call and counts from 1. With 2 pages the calls bring it to 1, 2 and 3, and the third
    // only closes page 2. Another call after that would close a page twice, which is why the final
    // loop stops once `page` is past `pages`.
    auto next_page = [&] {
        if (page > 0) {
            if (svg) {
                finish_sheet(sheet);
                files.push_back(std::move(sheet.svg));
            } else {
                pdf_finish_page(pdf);
            }
        }
        if (++page > pages)
            return;
        if (svg)
            start_sheet(sheet, layout, title, page, pages);
        else
            pdf_start_page(pdf, pdf_title, page, pages);
    };
    if (!svg)
        pdf_start(pdf, layout);
    next_page();
    if (o.facts.count == 0) {
        if (svg)
            add_note_to_sheet(sheet, "This library holds no graphics.");
        else
            pdf_add_note(pdf, "This library holds no graphics.");
    }
    GraphicNamer namer(o.lib.memory, opt.rule);
    card::GraphicResult result;
    while (card::next_graphic(walk, w.image, result)) {
        GraphicName name = name_graphic(namer, result.index);
        count_graphic(w);
        // The record's bytes, or the file name, which is ASCII.
        std::string label =
            std::to_string(result.index + 1) + " " + (name.has_record ? name.record_name : name.file);
        if (result.status != card::GraphicStatus::whole) {
            r.err += message(e.shown, graphic_fault(result, name.file, *res) + "; drawn as far as it decodes");
            r.failed = true;
            label += " (damaged)";
        }
        // Moves on until the graphic's page is open. With 12 a page, index 11 gives 0 and stays on
        // page 1; index 12 gives 1, so page 2 is opened and the graphic takes slot 0. Pages cannot
        // be reopened, so this relies on the walk giving indexes in rising order.
        while (page <= result.index / layout.per_page)
            next_page();
        unsigned slot = result.index % layout.per_page;
        if (svg) {
            add_to_sheet(sheet, slot, w.image, *res, label, *w.encoder.svg_work);
        } else if (!pdf_add_graphic(pdf, slot, card::Bitmap{w.image, res->width, res->height, res->bytes_per_row},
                                    utf8_of(label, Reading::latin1))) {
            r.err += message(e.shown, "zlib failed");
            r.failed = true;
            return r;
        }
    }
    if (read_failed(e, o, r))
        return r;
    // Closes the last page, and first opens and closes any page the graphics did not reach, so
    // that the count given to each page holds.
    while (page <= pages)
        next_page();
    // The PDF can be ended only now that its last page is closed.
    if (!svg) {
        pdf_finish(pdf);
        files.push_back(std::move(pdf.out));
    }

    // The last part of out_folder serves as the start of the file name here, not as a folder.
    // Parts "a" and "b" give a/b.pdf, or a/b-1.svg, a/b-2.svg and so on.
    fs::path out = output_path(opt.out_dir, e.out_folder);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Appended, not "-" + a temporary: GCC 12 warns falsely of overlap
        // (-Wrestrict) there.
        std::string suffix = svg ? "-" : ".pdf";
        if (svg)
            suffix.append(std::to_string(i + 1)).append(".svg");
        // += adds to the name without a separator and, unlike replace_extension, keeps a dot the
        // name already has.
        fs::path file = out;
        file += suffix;
        paths.push_back(path_text(file));
    }
    if (opt.dry_run) {
        for (const std::string& path : paths)
            r.out += shown_text(path) + "\n";
        return r;
    }
    // Every part but the last, which belongs to the file name. out_folder must hold at least one
    // part, or end() - 1 is not valid.
    std::vector<std::string> folders(e.out_folder.begin(), e.out_folder.end() - 1);
    if (!make_folders_reported(r, opt.out_dir, folders, path_text(out.parent_path())))
        return r;
    // paths[i] was made for files[i] above, so the two vectors run side by side.
    for (std::size_t i = 0; i < files.size(); ++i)
        write_reported(r, paths[i], reinterpret_cast<const std::uint8_t*>(files[i].data()), files[i].size(),
                       opt.overwrite);
    return r;
}

}  // namespace

// The entry point handed to the pool: `job_options` must point to an Options, since the cast
// checks nothing. A command outside the switch gives an empty report, which counts as no failure.
Report run_job(const LibraryEntry& entry, const void* job_options, Worker& worker)
{
    const Options& options = *static_cast<const Options*>(job_options);
    switch (options.command) {
    case Command::export_graphics: return export_job(entry, options, worker);
    case Command::sheet: return sheet_job(entry, options, worker);
    }
    return {};
}

}  // namespace cardtools

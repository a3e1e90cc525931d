/*
 * Draws the catalogue of one library per job and writes it as one PDF or as one SVG file a page.
 * run_sheet checks the page plan and the output folder, then hands sheet_library to run_all with
 * the options. The job walks the graphics, labels each and puts it in the slot its index gives,
 * opening pages as the indexes reach them. The output stays in memory until the walk is over, so a
 * read or zlib failure leaves nothing written; a damaged graphic is drawn, marked and reported
 * instead.
 */
#include "sheet.h"

#include "escape.h"
#include "naming.h"
#include "open_library.h"
#include "pdf.h"
#include "pool.h"
#include "report.h"
#include "svg_page.h"
#include "system.h"

#include <cstdio>
#include <memory>

namespace cardtools {

namespace {

// `options` must point to a SheetOptions, as the Job built in run_sheet does.
Report sheet_library(const LibraryEntry& e, const void* options, Worker& w)
{
    const SheetOptions& opt = *static_cast<const SheetOptions*>(options);
    Report r;
    OpenedLibrary o;
    card::GraphicWalk walk;
    const card::Resolution* res = open_walk(e, opt.letter, o, r, walk, w);
    if (res == nullptr)
        return r;
    PageLayout layout;
    std::string error;
    if (!plan_pages(opt.pages, res->width, res->height, layout, error)) {
        r.err += message(e.shown, error);
        r.failed = true;
        return r;
    }
    const unsigned pages = page_count(layout, o.facts.count);
    const bool svg = opt.format == SheetFormat::svg;
    // Made on first need and kept in the worker, so that later SVG libraries on the same worker
    // reuse it.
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
    // Closes the open page, if there is one, and starts the next. A call on the last page only
    // closes it and leaves `page` at pages + 1, which ends the closing loop below.
    auto next_page = [&] {
        if (page > 0) {
            if (svg) {
                finish_sheet(sheet);
                // start_sheet assigns the string anew, so the text can be moved out here.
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
    GraphicNamer namer(o.lib.memory, opt.run.rule);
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
        // `page` counts from 1 and the quotient from 0. With 12 graphics a page, index 11 gives 0
        // and stays on page 1, while index 12 gives 1 and opens page 2. A loop, so that a jump in
        // the indexes passes over whole pages.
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
    // Closes the last page, and first runs through any pages the walk did not reach, so the file
    // count matches the total printed in each heading.
    while (page <= pages)
        next_page();
    if (!svg) {
        pdf_finish(pdf);
        files.push_back(std::move(pdf.out));
    }

    // The library's folder name with the files' suffixes: PARTY.pdf, or
    // PARTY-1.svg, PARTY-2.svg, ...
    const fs::path out = output_path(opt.write.out_dir, e.out_folder);
    const std::string base = path_text(out);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Appended, not "-" + a temporary: GCC 12 warns falsely of overlap
        // (-Wrestrict) there.
        std::string suffix = svg ? "-" : ".pdf";
        if (svg)
            suffix.append(std::to_string(i + 1)).append(".svg");
        paths.push_back(base + suffix);
    }
    // A dry run stops only here, after the whole drawing, so it reports damaged graphics as a real
    // run does.
    if (opt.write.dry_run) {
        for (const std::string& path : paths)
            r.out += shown_text(path) + "\n";
        return r;
    }
    // The last part of out_folder is the base name of the files and not a folder to make;
    // out_folder must therefore not be empty.
    std::vector<std::string> folders(e.out_folder.begin(), e.out_folder.end() - 1);
    if (!make_folders_reported(r, opt.write.out_dir, folders, path_text(out.parent_path())))
        return r;
    for (std::size_t i = 0; i < files.size(); ++i)
        write_reported(r, paths[i], reinterpret_cast<const std::uint8_t*>(files[i].data()), files[i].size(),
                       opt.write.overwrite);
    return r;
}

}  // namespace

int run_sheet(const SheetOptions& options)
{
    // Every resolution has the same shape: what fits one fits them all.
    PageLayout layout;
    // Planned once before any library is opened, so that a request that cannot fit ends with
    // status 2; each job plans again with its own resolution.
    if (std::string error; !plan_pages(options.pages, 352, 208, layout, error)) {
        std::fprintf(stderr, "cardtools: %s\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n", error.c_str());
        return 2;
    }
    if (refuse_device_folder(options.write.out_dir))
        return 1;
    return run_all(options.run, Job{sheet_library, &options, {}}) ? 1 : 0;
}

}  // namespace cardtools

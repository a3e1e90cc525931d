// cardtools sheet: a catalogue to print for each library, every graphic
// with its number and name: one PDF of every page (pdf.h), or an SVG file
// a page (svg_page.h), laid out as print.h plans it.
#pragma once

#include "job.h"
#include "print.h"

namespace cardtools {

enum class SheetFormat { pdf, svg };

struct SheetOptions {
    RunOptions run;
    WriteOptions write;
    char letter = 0;  // L, M or H; 0: the highest the library holds
    SheetFormat format = SheetFormat::pdf;
    PageRequest pages;  // the paper and how the graphics fill it
};

// Writes the catalogue of every library of options.run.paths; returns the
// exit status: 2 where the pages asked for cannot be laid out.
int run_sheet(const SheetOptions& options);

}  // namespace cardtools

// Every text cardlux prints, each written once. A "%s" stands for the
// name the text shows (say_text); texts go out exactly as written here,
// with no line end added. The banner's frame and notice lines, which both
// programs print, are print_banner's.
#pragma once

#include "messages.h"

#ifndef CARD_VERSION
#define CARD_VERSION "unknown"
#endif

namespace card::cardlux_text {

// The banner's two lines of this program's own.
inline constexpr char title_line[] = "\nNew Print Shop to IMG converter\n";
inline constexpr char program_line[] = "CARDLUX version " CARD_VERSION;

// The usage text, before the banner, one text per line.
inline constexpr const char* usage[] = {
    "\nCall as  CARDLUX <graphic name> <resolution>\n",
    "where <graphic name> is the name of a PrintShop graphics file,\n",
    "(with no extension on the name).\n",
    "<resolution> is L, M, or H for low, medium, or high resolution graphics.\n",
    "Example:   CARDLUX GRAPHICS H\n",
};

// A file that cannot be opened: the names file, or an IMG file that
// cannot be created (messages.h).
using card::could_not_open;

// The library's reports, cardback's too (messages.h).
inline constexpr const LibraryTexts& library = library_texts;

// The header tests: a library of low resolution only, asked for M or H
// (two texts, the data file's name in the first) ...
inline constexpr char low_only[] = "%s does not contain medium or high resolution graphics";
inline constexpr char try_low[] = "\nTry again with the L option.\n";
// ... and one that lacks the resolution asked for: the data file, the
// resolution's word ("medium", "high").
inline constexpr char resolution_missing[] = "%s does not contain %s resolution graphics\n";

// The progress line, before each IMG file is written: it blanks the
// longest name (12 characters) and shows this one, with no line end.
inline constexpr char progress[] = "\r            \r%s";

// The base name and 01 to 99 all taken: the sanitised name. The period
// comes after the line end.
inline constexpr char too_many_duplicates[] = "There are too many duplicate %s images\n.";

}  // namespace card::cardlux_text

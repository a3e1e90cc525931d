// Every text cardback prints, each written once. A "%s" stands for the
// name the text shows (say_text); texts go out exactly as written here,
// with no line end added. The banner's frame and notice lines, which both
// programs print, are print_banner's; the library's reports are the
// texts of messages.h.
#pragma once

#include "messages.h"
#include "platform.h"

#ifndef CARD_VERSION
#define CARD_VERSION "unknown"
#endif

namespace card::cardback_text {

// The banner's two lines of this program's own.
inline constexpr char title_line[] = "\nNew Print Shop to Old Print Shop converter\n";
inline constexpr char program_line[] = "CARDBACK version " CARD_VERSION;

// The usage text, before the banner, one text per line.
inline constexpr const char* usage[] = {
    "\nCall as  CARDBACK <graphic name>\n",
    "where <graphic name> is the name of a New PrintShop graphics file,\n",
    "(with no extension on the name).\n",
    "Example:   CARDBACK GRAPHICS\n",
};

// The library's reports, cardlux's too (messages.h).
inline constexpr const LibraryTexts& library = library_texts;

// The old data file is there already: its name, with no line end.
inline constexpr char already_exists[] = "%s already exists, move the file and try again!";

// An output file that cannot be created (or named: too long).
inline constexpr char cannot_create[] = "Can not create %s!\n";

// The end of a whole run: the old data file and the old names file.
inline constexpr char created[] = "%s and %s have been created\n";

// The old data file could not be begun (CreateStatus, platform.h): its
// name is there already, or it cannot be created.
constexpr const char* old_data_file_text(CreateStatus status)
{
    return status == CreateStatus::exists ? already_exists : cannot_create;
}

}  // namespace card::cardback_text

// The Old Print Shop old library: an old data file (".dat") of the
// low-resolution records back to back, 572 bytes each, with no header,
// and an old names file (".nam"), a copy of the library's names file.
#pragma once

#include "input.h"
#include "texts.h"

namespace card {

// Upper-cases the first two characters of `argument` in place, the way the
// original program did: each, taken as a signed 8-bit value, is lowered by
// 0x20 when it is above 0x60. So a to z become A to Z, 0x7B to 0x7F become
// 0x5B to 0x5F, and bytes of 0x80 and above stay as they are.
void upper_case_start(char* argument);

struct OldLibraryNames {
    char data[max_path];   // the old data file
    char names[max_path];  // the old names file
};

// The GR naming rule: an argument that begins with "GR" names the old
// library after itself (GRAPHICS gives GRAPHICS.dat and GRAPHICS.nam);
// any other gets "GR" and its first six characters (PArty gives
// GRPArty.dat), so that every old library's name begins with "GR".
// False when a name does not fit its buffer.
bool make_old_library_names(const char* argument, OldLibraryNames& names);

enum class CopyResult { copied, read_failed, create_failed, write_failed };

// What cardback says of a copy that failed: its "%s" is the names file for
// read_failed, else the copy's name. "" for copied.
constexpr const char* copy_result_text(CopyResult result)
{
    switch (result) {
    case CopyResult::copied: return "";
    case CopyResult::read_failed: return library_texts.unreadable;
    case CopyResult::create_failed: return cardback_text::cannot_create;
    case CopyResult::write_failed: return library_texts.not_written;
    }
    return "";
}

// Copies what is left of `names` (from where it stands to its end) into a
// file called `path`, created or replaced. The copy goes to a temporary
// file beside `path`, with a name no longer than `path`'s, that replaces
// it only when it is whole, so a failed copy leaves any earlier file of
// that name as it was, and a link there is replaced, never written through.
CopyResult copy_names_file(InputFile& names, const char* path);

}  // namespace card

// cardback: turns a New Print Shop graphics library into an Old Print Shop
// old library, the ".dat" file of its low-resolution records and a ".nam"
// copy of its names file.
//
//   cardback <graphic name>
#include "banner.h"
#include "console.h"
#include "library.h"
#include "messages.h"
#include "old_library.h"
#include "output_file.h"

#include <cstdio>
#include <cstring>

#ifndef CARD_VERSION
#define CARD_VERSION "unknown"
#endif

namespace card {
namespace {

// Every text cardback prints, each written once. A "%s" stands for the
// name the text shows (say_text); texts go out exactly as written here,
// with no line end added. The banner's frame and notice lines, which both
// programs print, are print_banner's.
namespace text {

// The banner's two lines of this program's own.
constexpr char title_line[] = "\nNew Print Shop to Old Print Shop converter\n";
constexpr char program_line[] = "CARDBACK version " CARD_VERSION;

// The usage text, before the banner, one text per line.
constexpr const char* usage[] = {
    "\nCall as  CARDBACK <graphic name>\n",
    "where <graphic name> is the name of a New PrintShop graphics file,\n",
    "(with no extension on the name).\n",
    "Example:   CARDBACK GRAPHICS\n",
};

// The library's reports, cardlux's too (messages.h).
constexpr const LibraryTexts& library = library_texts;

// The old data file is there already: its name, with no line end.
constexpr char already_exists[] = "%s already exists, move the file and try again!";

// An output file that cannot be created (or named: too long).
constexpr char cannot_create[] = "Can not create %s!\n";

// The end of a whole run: the old data file and the old names file.
constexpr char created[] = "%s and %s have been created\n";

}  // namespace text

// One low-resolution record at a time passes through here, zero at start.
std::uint8_t record[low_record_size];

GraphicsLibrary library;

// The argument as typed, kept beside the altered one; empty when it is too
// long for any file name anyway.
char typed[max_path];

OldLibraryNames old;

int usage()
{
    for (const char* line : text::usage)
        say(line);
    print_banner(text::title_line, text::program_line);
    return run_failed;
}

// The library is looked for under the altered argument first and then,
// on file systems that tell letter case apart, under the argument as typed.
bool open(const char* altered)
{
    const char* const bases[] = {altered, typed};
    bool both = typed[0] != 0 && std::strcmp(altered, typed) != 0;
    return open_library_or_report(library, bases, both ? 2 : 1, text::library);
}

// The old data file, written record by record.
Output out;

// Creates the old data file, which must not exist yet; false after the
// message when it exists or cannot be created.
bool create_old_data_file(const char* name)
{
    switch (output_begin_new(out, name)) {
    case CreateStatus::created:
        return true;
    case CreateStatus::exists:
        say_text(text::already_exists, name);
        break;
    case CreateStatus::failed:
        say_text(text::cannot_create, name);
        break;
    }
    return false;
}

// Tests the header and copies the low-resolution records to the old data
// file, which it closes. The old data file stays when the header is
// refused (empty) or the data file comes up short, a signal during the
// message included (the run fails with its message whether or not that
// file's close succeeds); when it cannot be written it is removed, as this
// run created it.
int copy_records()
{
    LibraryHeader header;
    ReadStatus status = read_library_header(library, header);
    if (status != ReadStatus::complete || !library_header_valid(header)) {
        output_keep(out);
        if (status == ReadStatus::failed)
            return fail_data_unreadable(library, status, text::library);
        return fail_wrong_file_type(library, text::library);
    }
    for (unsigned i = 0; i < graphic_count(header) && !out.failed; ++i) {
        status = read_low_resolution_record(library, record);
        if (status != ReadStatus::complete) {
            output_keep(out);
            return fail_data_unreadable(library, status, text::library);
        }
        output_write(out, record, sizeof record);
    }
    input_close(library.data);
    if (output_close(out))
        return 0;
    return fail_not_written(out.path, text::library);
}

int copy_names(const char* name)
{
    switch (copy_names_file(library.names, name)) {
    case CopyResult::copied:
        return 0;
    case CopyResult::read_failed:
        return fail_names_unreadable(library, text::library);
    case CopyResult::create_failed:
        say_text(text::cannot_create, name);
        return run_failed;
    case CopyResult::write_failed:
        return fail_not_written(name, text::library);
    }
    return run_failed;
}

int run(int argc, char** argv)
{
    if (argc != 2)
        return usage();
    // The argument is altered in place; a copy keeps it as typed.
    char* argument = argv[1];
    if (std::strlen(argument) < sizeof typed)
        std::memcpy(typed, argument, std::strlen(argument) + 1);
    upper_case_start(argument);
    print_banner(text::title_line, text::program_line);
    if (!open(argument))
        return run_failed;
    // The old library's names are no longer than the library's own.
    if (!make_old_library_names(argument, old)) {
        say_text(text::cannot_create, old.data);
        return run_failed;
    }
    if (!create_old_data_file(old.data))
        return run_failed;
    if (int status = copy_records())
        return status;
    if (int status = copy_names(old.names))
        return status;
    say_text(text::created, old.data, old.names);
    return 0;
}

}  // namespace
}  // namespace card

int main(int argc, char** argv)
{
    card::platform_start();
    int status = card::run(argc, argv);
    // A run whose texts could not be delivered has failed too.
    return card::finish_output() ? status : card::run_failed;
}

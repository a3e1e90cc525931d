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
#include "texts.h"

#include <cstdio>
#include <cstring>

namespace card {
namespace {

namespace text = cardback_text;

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
    CreateStatus status = output_begin_new(out, name);
    if (status == CreateStatus::created)
        return true;
    say_text(text::old_data_file_text(status), name);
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
    if (HeaderVerdict verdict = header_verdict(header, status, nullptr); verdict != HeaderVerdict::usable) {
        output_keep(out);
        if (verdict == HeaderVerdict::unreadable)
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
    CopyResult result = copy_names_file(library.names, name);
    if (result == CopyResult::copied)
        return 0;
    say_text(copy_result_text(result), result == CopyResult::read_failed ? library.names_name : name);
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

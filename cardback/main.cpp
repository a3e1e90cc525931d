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
#include "output.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef CARD_VERSION
#define CARD_VERSION "unknown"
#endif

namespace card {
namespace {

constexpr char title_line[] = "\nNew Print Shop to Old Print Shop converter\n";
constexpr char program_line[] = "CARDBACK version " CARD_VERSION;

// One low-resolution record at a time passes through here, zero at start.
std::uint8_t record[low_record_size];

GraphicsLibrary library;

[[noreturn]] void usage()
{
    say("\nCall as  CARDBACK <graphic name>\n");
    say("where <graphic name> is the name of a New PrintShop graphics file,\n");
    say("(with no extension on the name).\n");
    say("Example:   CARDBACK GRAPHICS\n");
    print_banner(title_line, program_line);
    fail();
}

// The library is looked for under the altered argument first and then,
// on file systems that tell letter case apart, under the argument as typed.
void open(const std::string& altered, const std::string& typed)
{
    std::string bases[] = {altered, typed};
    open_library_or_fail(library, bases, altered == typed ? 1 : 2);
}

// Creates the old data file, which must not exist yet.
int create_old_data_file(const std::string& name)
{
    bool exists = opens_for_reading(name.c_str());
    int fd = exists ? -1 : create_new_file(name.c_str());
    if (fd >= 0)
        return fd;
    // A name that appeared since the test, or a link there, exists too.
    if (exists || errno == EEXIST)
        say_format("%s already exists, move the file and try again!", name.c_str());
    else
        say_format("Can not create %s!\n", name.c_str());
    fail();
}

// Tests the header and copies the low-resolution records to `out`.
void copy_records(int out, const std::string& out_name)
{
    LibraryHeader header;
    ReadStatus status = read_library_header(library, header);
    if (status == ReadStatus::failed)
        fail_data_unreadable(library, status);
    if (status != ReadStatus::complete || !library_header_valid(header))
        fail_wrong_file_type(library);
    for (unsigned i = 0; i < graphic_count(header); ++i) {
        status = read_low_resolution_record(library, record);
        if (status != ReadStatus::complete)
            fail_data_unreadable(library, status);
        if (!write_all(out, record, sizeof record))
            fail_not_written(out_name.c_str());
    }
    input_close(library.data);
    if (::close(out) != 0)
        fail_not_written(out_name.c_str());
}

void copy_names(const std::string& name)
{
    switch (copy_names_file(library.names, name)) {
    case CopyResult::copied:
        return;
    case CopyResult::read_failed:
        fail_names_unreadable(library);
    case CopyResult::create_failed:
        say_format("Can not create %s!\n", name.c_str());
        fail();
    case CopyResult::write_failed:
        fail_not_written(name.c_str());
    }
}

}  // namespace
}  // namespace card

int main(int argc, char** argv)
{
    using namespace card;
    if (argc != 2)
        usage();
    const std::string typed = argv[1];
    std::string argument = typed;
    upper_case_start(argument);
    print_banner(title_line, program_line);
    open(argument, typed);
    OldLibraryNames old = make_old_library_names(argument);
    int out = create_old_data_file(old.data);
    copy_records(out, old.data);
    copy_names(old.names);
    say_format("%s and %s have been created\n", old.data.c_str(), old.names.c_str());
    return finish_output() ? EXIT_SUCCESS : EXIT_FAILURE;
}

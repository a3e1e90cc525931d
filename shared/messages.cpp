#include "messages.h"

#include "console.h"

namespace card {

static void say_unreadable(const char* name) { say_format("\nCould not read %s\n", name); }

bool open_library_or_report(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count)
{
    const char* base = bases[0];
    switch (open_library(lib, bases, base_count)) {
    case OpenResult::opened:
        return true;
    case OpenResult::no_data_file:
        say_format("Could not open %s.png or %s.pog !\n", base, base);
        break;
    case OpenResult::no_names_file:
        say_format("Could not open %s\n", lib.names_name);
        break;
    }
    return false;
}

int fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status)
{
    if (status == ReadStatus::failed)
        say_unreadable(lib.data_name);
    else
        say_format("\nUnexpected end of file in %s\n", lib.data_name);
    return run_failed;
}

int fail_names_unreadable(const GraphicsLibrary& lib)
{
    say_unreadable(lib.names_name);
    return run_failed;
}

int fail_wrong_file_type(const GraphicsLibrary& lib)
{
    say_format("Wrong file type:  %s\n", lib.data_name);
    return run_failed;
}

int fail_not_written(const char* name)
{
    say_format("\nCould not write %s\n", name);
    return run_failed;
}

}  // namespace card

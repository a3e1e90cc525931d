#include "messages.h"

#include "console.h"

#include <cstdlib>

namespace card {

void fail() { std::exit(EXIT_FAILURE); }

void open_library_or_fail(GraphicsLibrary& lib, const std::string* bases, std::size_t base_count)
{
    const char* base = bases[0].c_str();
    switch (open_library(lib, bases, base_count)) {
    case OpenResult::opened:
        return;
    case OpenResult::no_data_file:
        say_format("Could not open %s.png or %s.pog !\n", base, base);
        break;
    case OpenResult::no_names_file:
        say_format("Could not open %s.pnm\n", base);
        break;
    }
    fail();
}

void fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status)
{
    if (status == ReadStatus::failed)
        say_format("\nCould not read %s\n", lib.data_name.c_str());
    else
        say_format("\nUnexpected end of file in %s\n", lib.data_name.c_str());
    fail();
}

void fail_names_unreadable(const GraphicsLibrary& lib)
{
    say_format("\nCould not read %s\n", lib.names_name.c_str());
    fail();
}

void fail_wrong_file_type(const GraphicsLibrary& lib)
{
    say_format("Wrong file type:  %s\n", lib.data_name.c_str());
    fail();
}

void fail_not_written(const char* name)
{
    say_format("\nCould not write %s\n", name);
    fail();
}

}  // namespace card

/*
 * Puts the outcome of a failed open, read, write or header check into words from the caller's
 * LibraryTexts, and turns all but the failed open into the exit status run_failed.
 */
#include "messages.h"

#include "console.h"

namespace card {

bool open_library_or_report(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count,
                            const LibraryTexts& texts)
{
    // Read before the open, so base_count must be at least 1.
    const char* base = bases[0];
    switch (open_library(lib, bases, base_count)) {
    case OpenResult::opened:
        return true;
    case OpenResult::no_data_file:
        say_text(texts.no_data_file, base, base);
        break;
    case OpenResult::no_names_file:
        say_text(texts.no_names_file, lib.names_name);
        break;
    }
    return false;
}

int fail_data_unreadable(const GraphicsLibrary& lib, ReadStatus status, const LibraryTexts& texts)
{
    // Every status but failed takes the text for an early end, even complete, so call this only
    // after a short read.
    say_text(status == ReadStatus::failed ? texts.unreadable : texts.ended, lib.data_name);
    return run_failed;
}

int fail_names_unreadable(const GraphicsLibrary& lib, const LibraryTexts& texts)
{
    say_text(texts.unreadable, lib.names_name);
    return run_failed;
}

int fail_wrong_file_type(const GraphicsLibrary& lib, const LibraryTexts& texts)
{
    say_text(texts.wrong_file_type, lib.data_name);
    return run_failed;
}

int fail_not_written(const char* name, const LibraryTexts& texts)
{
    say_text(texts.not_written, name);
    return run_failed;
}

}  // namespace card

/*
 * Builds the two output names from the argument and copies the names file in chunks. Capitals come
 * first, as they decide the GR test: "graphics" becomes "GRaphics" and keeps its whole name.
 */
#include "old_library.h"

#include "output_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace card {

void upper_case_start(char* argument)
{
    for (std::size_t i = 0; i < 2 && argument[i] != 0; ++i) {
        auto value = static_cast<std::int8_t>(argument[i]);
        if (value > 0x60)
            argument[i] = static_cast<char>(value - 0x20);
    }
}

// snprintf returns the length the whole name needs, without its NUL, so max_path or more means it
// was cut.
static bool fits(int length) { return length >= 0 && static_cast<std::size_t>(length) < max_path; }

bool make_old_library_names(const char* argument, OldLibraryNames& names)
{
    if (std::strncmp(argument, "GR", 2) == 0)
        return fits(std::snprintf(names.data, max_path, "%s.dat", argument)) &&
               fits(std::snprintf(names.names, max_path, "%s.nam", argument));
    return fits(std::snprintf(names.data, max_path, "GR%.6s.dat", argument)) &&
           fits(std::snprintf(names.names, max_path, "GR%.6s.nam", argument));
}

CopyResult copy_names_file(InputFile& names, const char* path)
{
    static Output out;
    if (!output_begin_replacing(out, path, OutputKind::replacing))
        return CopyResult::create_failed;
    static std::uint8_t chunk[64 * 1024];
    for (;;) {
        std::size_t got = input_read(names, chunk, sizeof chunk);
        // Tested before the count, so that a read error is not taken for the end of the file.
        if (names.error) {
            output_remove(out);
            return CopyResult::read_failed;
        }
        // A failed write leaves the loop just as the end of input does; output_close then tells
        // the two apart.
        if (got == 0 || !output_write(out, chunk, got))
            break;
    }
    if (!output_close(out))
        return CopyResult::write_failed;
    if (output_place(out) != PlaceOutcome::placed)
        return CopyResult::create_failed;
    return CopyResult::copied;
}

}  // namespace card

#include "old_library.h"

#include "platform.h"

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
    static char temp[max_path];
    int fd = create_temporary_beside(path, temp);
    if (fd < 0)
        return CopyResult::create_failed;
    static std::uint8_t chunk[64 * 1024];
    CopyResult result = CopyResult::copied;
    bool ok = true;
    while (ok) {
        std::size_t got = input_read(names, chunk, sizeof chunk);
        if (names.error) {
            result = CopyResult::read_failed;
            break;
        }
        if (got == 0)
            break;
        ok = write_all(fd, chunk, got);
    }
    ok = ok && flush_to_disk(fd);
    ok = close_output(fd) && ok;
    if (result == CopyResult::copied && !ok)
        result = CopyResult::write_failed;
    if (result == CopyResult::copied && !replace_file(temp, path))
        result = CopyResult::create_failed;
    if (result != CopyResult::copied)
        remove_file(temp);
    return result;
}

}  // namespace card

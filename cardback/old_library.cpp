#include "old_library.h"

#include "platform.h"

#include <cstdint>

namespace card {

void upper_case_start(std::string& argument)
{
    for (std::size_t i = 0; i < 2 && i < argument.size(); ++i) {
        auto value = static_cast<std::int8_t>(argument[i]);
        if (value > 0x60)
            argument[i] = static_cast<char>(value - 0x20);
    }
}

OldLibraryNames make_old_library_names(const std::string& argument)
{
    if (argument.compare(0, 2, "GR") == 0)
        return {argument + ".dat", argument + ".nam"};
    std::string stem = "GR" + argument.substr(0, 6);
    return {stem + ".dat", stem + ".nam"};
}

CopyResult copy_names_file(InputFile& names, const std::string& path)
{
    static char temp[max_path];
    int fd = create_temporary_beside(path.c_str(), temp);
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
    if (result == CopyResult::copied && !replace_file(temp, path.c_str()))
        result = CopyResult::create_failed;
    if (result != CopyResult::copied)
        remove_file(temp);
    return result;
}

}  // namespace card

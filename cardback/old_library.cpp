#include "old_library.h"

#include "output.h"

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return CopyResult::create_failed;
    // mkstemp makes the file private; give it the mode a new file gets.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0;

    static std::uint8_t chunk[64 * 1024];
    CopyResult result = CopyResult::copied;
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
    if (result == CopyResult::copied) {
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            result = CopyResult::write_failed;
        else if (::rename(temp.c_str(), path.c_str()) != 0)
            result = CopyResult::create_failed;
    } else {
        ::close(fd);
    }
    if (result != CopyResult::copied)
        ::unlink(temp.c_str());
    return result;
}

}  // namespace card

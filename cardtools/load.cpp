#include "load.h"

#include "library.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace cardtools {

bool read_whole(const fs::path& path, std::vector<std::uint8_t>& out, std::string& error)
{
    card::OpenStatus status;
    errno = 0;
    int fd = card::open_for_reading(path_text(path).c_str(), status);
    if (fd < 0) {
        error = status == card::OpenStatus::not_regular ? "not a regular file"
                                                         : std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    out.clear();
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        long n = card::read_some(fd, buffer, sizeof buffer);
        if (n < 0) {
            error = std::strerror(errno);
            card::close_input(fd);
            return false;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    card::close_input(fd);
    return true;
}

LoadStatus load_library(const LibraryEntry& entry, LoadedLibrary& lib, std::string& error)
{
    if (!read_whole(entry.data, lib.data, error))
        return LoadStatus::unreadable_data;
    lib.has_names = false;
    lib.names.clear();
    if (!entry.names.empty()) {
        if (!read_whole(entry.names, lib.names, error))
            return LoadStatus::unreadable_names;
        lib.has_names = true;
    }
    if (entry.old_pair) {
        std::size_t records = (lib.data.size() + card::low_record_size - 1) / card::low_record_size;
        lib.old_tail = lib.data.size() % card::low_record_size;
        std::vector<std::uint8_t> made(card::header_size, 0);
        made[3] = 1;  // resolution flags: low only
        // More than a library holds makes the header invalid: byte 8 cannot
        // say it, so the count is stored as 201+ capped at 255.
        made[8] = static_cast<std::uint8_t>(records > 255 ? 255 : records);
        made.insert(made.end(), lib.data.begin(), lib.data.end());
        lib.data.swap(made);
    }
    lib.memory.data = lib.data.data();
    lib.memory.data_size = lib.data.size();
    lib.memory.names = lib.names.data();
    lib.memory.names_size = lib.names.size();
    lib.memory.has_names = lib.has_names;
    return LoadStatus::loaded;
}

}  // namespace cardtools

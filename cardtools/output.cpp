#include "output.h"

#include "collect.h"
#include "names.h"
#include "platform.h"
#include "system.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace cardtools {

std::string system_text(int error) { return std::strerror(error != 0 ? error : EIO); }

// Writes all of `bytes` to the new file `fd`, flushed to disk first when
// `flush`, and closes it. False, with the system's error in `saved`, when
// any of that fails.
static bool write_and_close(int fd, const std::uint8_t* bytes, std::size_t size, bool flush, int& saved)
{
    errno = 0;
    bool ok = card::write_all(fd, bytes, size) && (!flush || card::flush_to_disk(fd));
    saved = errno;
    if (!card::close_output(fd) && ok) {
        ok = false;
        saved = errno;
    }
    return ok;
}

bool write_temporary(const std::string& path, const std::uint8_t* bytes, std::size_t size, char* temp,
                     std::string& error)
{
    errno = 0;
    int fd = card::create_temporary_beside(path.c_str(), temp);
    if (fd < 0) {
        error = system_text(errno);
        return false;
    }
    int saved = 0;
    if (!write_and_close(fd, bytes, size, true, saved)) {
        card::remove_file(temp);
        error = system_text(saved);
        return false;
    }
    return true;
}

WriteOutcome write_output(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          bool overwrite, std::string& error)
{
    if (overwrite) {
        char temp[card::max_path];
        if (!write_temporary(path, bytes, size, temp, error))
            return WriteOutcome::failed;
        errno = 0;
        if (!card::replace_file(temp, path.c_str())) {
            error = system_text(errno);
            card::remove_file(temp);
            return WriteOutcome::failed;
        }
        return WriteOutcome::written;
    }
    card::CreateStatus status;
    errno = 0;
    int fd = card::create_new_file(path.c_str(), status);
    if (status == card::CreateStatus::exists)
        return WriteOutcome::exists;
    if (fd < 0) {
        error = system_text(errno);
        return WriteOutcome::failed;
    }
    int saved = 0;
    if (!write_and_close(fd, bytes, size, false, saved)) {
        card::remove_file(path.c_str());
        error = system_text(saved);
        return WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

std::string device_part(const std::string& path)
{
    if (!names_are_case_blind())
        return {};
    for (const fs::path& part : text_path(path).relative_path()) {
        std::string name = path_text(part);
        if (card::device_name(name.c_str()))
            return name;
    }
    return {};
}

FolderOutcome make_folders(const std::string& out_dir, const std::vector<std::string>& parts, std::string& where,
                           std::string& error)
{
    if (std::string device = device_part(out_dir); !device.empty()) {
        error = device + " is a device, not a folder";
        return FolderOutcome::failed;
    }
    std::error_code ec;
    fs::path p = text_path(out_dir);
    if (!p.empty()) {
        fs::create_directories(p, ec);
        if (ec) {
            error = ec.message();
            return FolderOutcome::failed;
        }
        if (!fs::is_directory(p, ec)) {
            error = "not a folder";
            return FolderOutcome::failed;
        }
    }
    for (const std::string& part : parts) {
        p /= text_path(part);
        fs::file_status st = fs::symlink_status(p, ec);
        if (!fs::exists(st)) {
            fs::create_directory(p, ec);
            std::error_code again;
            st = fs::symlink_status(p, again);  // made now, by this worker or another
        }
        if (fs::is_symlink(st)) {
            where = path_text(p);
            return FolderOutcome::link;
        }
        if (!fs::is_directory(st)) {
            error = ec ? ec.message() : "not a folder";
            return FolderOutcome::failed;
        }
    }
    return FolderOutcome::made;
}

}  // namespace cardtools

/*
 * Puts finished bytes on disk and makes the folders they go into, answering with outcomes and
 * error strings and printing nothing. write_output takes a card::Output through begin, write and
 * finish; which begin call is used decides whether an existing name is refused or replaced.
 * make_folders creates the output folder first and then goes down its parts one by one. The two
 * text functions turn an outcome into the words of a report.
 */
#include "output.h"

#include "collect.h"
#include "names.h"
#include "output_file.h"
#include "system.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace cardtools {

// Number 0 would give the system's text for success in the middle of a failure message.
std::string system_text(int error) { return std::strerror(error != 0 ? error : EIO); }

WriteOutcome write_output(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                          bool overwrite, std::string& error)
{
    card::Output out;
    if (overwrite) {
        if (!card::output_begin_replacing(out, path.c_str(), card::OutputKind::replacing)) {
            error = system_text(out.error);
            return WriteOutcome::failed;
        }
    } else if (card::CreateStatus status = card::output_begin_new(out, path.c_str());
               status != card::CreateStatus::created) {
        // The error string is left untouched, since write_outcome_text has a fixed phrase for this
        // outcome.
        if (status == card::CreateStatus::exists)
            return WriteOutcome::exists;
        error = system_text(out.error);
        return WriteOutcome::failed;
    }
    // No result is taken here; success is judged once, by what output_finish returns.
    card::output_write(out, bytes, size);
    if (card::output_finish(out) != card::PlaceOutcome::placed) {
        error = system_text(out.error);
        return WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

std::string write_outcome_text(WriteOutcome outcome, const std::string& error)
{
    switch (outcome) {
    case WriteOutcome::written: return {};
    case WriteOutcome::exists: return "already exists; not overwritten";
    case WriteOutcome::failed: return "cannot write: " + error;
    }
    return {};
}

std::string folder_outcome_text(FolderOutcome outcome, const std::string& error)
{
    switch (outcome) {
    case FolderOutcome::made: return {};
    case FolderOutcome::link: return "is a link; nothing is written through it";
    case FolderOutcome::failed: return "cannot make the folder: " + error;
    }
    return {};
}

std::string device_part(const std::string& path)
{
    // Elsewhere a name such as CON is an ordinary one and must not be refused.
    if (!names_are_case_blind())
        return {};
    // relative_path leaves out the root, so only folder and file names are tested: out/NUL/x is
    // tried as out, NUL and x, and gives NUL.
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
        // Links within out_dir itself are followed, here and by is_directory below; only the parts
        // under it are held to the stricter rule.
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
        // symlink_status looks at the link itself, where status would answer for its target and
        // hide the link.
        fs::file_status st = fs::symlink_status(p, ec);
        if (!fs::exists(st)) {
            fs::create_directory(p, ec);
            // A second error code keeps the reason create_directory gave in ec for the message
            // below. What stands there now decides, not ec: a worker that lost the race to make
            // the folder finds it made and goes on.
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

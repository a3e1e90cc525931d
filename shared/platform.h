// The few calls that differ between operating systems, behind one
// interface: one source file per platform implements it, chosen by the
// build. Everything else in the programs is the same on every platform.
//
// Files are plain descriptors (int) and are always opened in binary mode:
// bytes go in and out unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// Makes the process safe to run from any shell, before anything else is
// done: a closed standard descriptor (0, 1 or 2) is opened on the null
// device, so that no file the program opens can become standard output;
// a write to a closed pipe or past a file-size limit fails with an error
// instead of killing the process, so that every failure takes the
// reported path; and the signals that end a run from outside (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl-C, Ctrl-Break and the closing
// of the console) first remove every file marked incomplete, then end the
// process as they would have. A signal the process was started with
// ignored stays ignored.
void platform_start();

// The files being made, which a signal removes. A fixed table of slots,
// safe to use from several threads; the signal handler only reads it and
// unlinks, which is safe at any moment. A thread has one file in the
// making at a time, so the table has a slot for each of the most threads
// a program runs (cardtools' 1024 workers) and room to spare. It lies in
// zeroed memory: only the slots ever taken cost a page.
constexpr int incomplete_slots = 1024 + 64;

// Marks `path` (a file this run has just created) as incomplete: a signal
// that ends the process removes it. Returns the slot, or -1 when every
// slot is taken or the name is too long (the file is then not removed).
// The name is kept as given: a relative name stays relative to the
// current directory, which the programs never change.
int mark_incomplete(const char* path);

// The file of `slot` is complete, or no longer this run's: a signal leaves
// it. A slot of -1 is ignored.
void clear_incomplete(int slot);

// True when standard output is a terminal.
bool stdout_is_terminal();

enum class OpenStatus {
    opened,       // a regular file, open for reading
    absent,       // could not be opened, whatever the reason
    not_regular,  // something is there that is not a regular file (a FIFO,
                  // a device, a directory); it is not read
};

// Opens an existing regular file for reading, without waiting: a FIFO or a
// device is refused, never waited on. Links are followed. Returns the
// descriptor, or -1 with `status` saying why.
int open_for_reading(const char* path, OpenStatus& status);

// Reads up to `count` bytes at the file's position: the number read, 0 at
// the end of the file, -1 on an error (an interrupted call is retried).
long read_some(int fd, void* dst, std::size_t count);

// Sets the file's position, counted from its start; false on an error.
bool seek_to(int fd, std::uint64_t offset);

// The size in bytes of the open file `fd`; false on an error.
bool file_size_of(int fd, std::uint64_t& size);

void close_input(int fd);

enum class CreateStatus {
    created,
    exists,   // the name is taken: something of that name exists (a file,
              // a directory, a link, dangling or not), or the platform
              // reserves the name for a device
    failed,   // the file cannot be created for another reason
};

// Creates `path` as a new, empty file for writing, with the usual mode of
// a new file. Never empties, follows or opens what is already there: the
// creation itself decides whether the name is taken. Returns the
// descriptor, or -1 with `status` saying why. The new file is marked
// incomplete from the moment it exists (no signal can come in between)
// until close_output or remove_file.
int create_new_file(const char* path, CreateStatus& status);

// Writes up to `count` bytes at the file's position: the number written,
// or -1 on an error (an interrupted call is retried).
long write_some(int fd, const void* bytes, std::size_t count);

// Writes all `count` bytes; false when any of them could not be written
// (a full disk, a file-size limit, an I/O error).
inline bool write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        long done = write_some(fd, at, count);
        if (done <= 0)
            return false;
        at += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// Closes an output file; false when the close reports an error (the data
// may not have reached the disk). A file made by create_new_file is
// complete once this succeeds, and a signal then leaves it; one whose
// close or any write failed stays marked until it is removed. A temporary
// file stays marked until it is put in place (replace_file) or removed.
bool close_output(int fd);

// Keeps the open output file `fd` as it stands, finished or not: from now
// on a signal leaves it (a file a failed run leaves behind on purpose).
void keep_output(int fd);

// Removes a file this run created and could not finish; it is no longer
// marked incomplete.
void remove_file(const char* path);

// The longest file name the temporary-file routine handles, terminator
// included.
constexpr std::size_t max_path = 4096;

// Creates a new temporary file in the directory of `path`, whose name is no
// longer than `path`'s own, so that any name the file system accepts for
// `path` can be written this way. Its name goes to `temp` (max_path bytes).
// Returns the descriptor, or -1. The file stays marked incomplete, its
// close included, until replace_file puts it in place or it is removed.
int create_temporary_beside(const char* path, char* temp);

// Makes a written file's contents durable before it is put in place.
bool flush_to_disk(int fd);

// Puts the finished file `temp` in place of `path` in one step: `path`
// names either its old contents or the new ones, never a mixture. A link
// at `path` is replaced, not followed. Once it is in place, `temp` is no
// longer marked incomplete.
bool replace_file(const char* temp, const char* path);

// Puts the finished file `temp` at `path` in one step, only where nothing
// stands at `path` yet: a file, a folder or a link that comes in the way,
// even at the last moment, is left as it is and the call fails with EEXIST.
// Once it is in place, `temp` is no longer marked incomplete.
bool place_new_file(const char* temp, const char* path);

}  // namespace card

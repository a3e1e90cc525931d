/*
 * Opens the files of a library and sets up the window through which its data is read. load_library
 * reads only the header of the data file and, where there is one, the names file; later data comes
 * through read_data, which the window calls with an offset. For an old pair a made-up header is
 * put in front, so that offsets count as if the file began with it. The LoadedLibrary closes its
 * data file when it goes, but the window's bytes belong to the caller's ReadBuffer, which must
 * outlive their use.
 */
#include "load.h"

#include "library.h"
#include "output.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace cardtools {

namespace {

// Opens `path` for reading; -1 with the reason in `error`.
int open_input(const fs::path& path, std::string& error)
{
    card::OpenStatus status;
    // Cleared first, so that a failure that sets no errno is not explained with an older one.
    errno = 0;
    int fd = card::open_for_reading(path_text(path).c_str(), status);
    if (fd < 0)
        error = card::open_status_text(status, errno);
    return fd;
}

// Reads up to `count` bytes at the file's position: fewer only at its end;
// -1 on an error.
long read_up_to(int fd, std::uint8_t* into, std::size_t count)
{
    // One read may bring fewer bytes than asked, so only a count of 0 is taken as the end of the
    // file.
    std::size_t done = 0;
    while (done < count) {
        long n = card::read_some(fd, into + done, count - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// The window's read: the library's bytes at `offset`, the made-up header
// of an old library first.
long read_data(void* context, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    LoadedLibrary& lib = *static_cast<LoadedLibrary*>(context);
    std::size_t done = 0;
    // With a shift of 10, say, a read of 6 bytes at offset 8 takes two from made_header and the
    // other four from the start of the file. Past this loop `offset` is at least `shift`, unless
    // `count` was met, so the subtraction below cannot wrap.
    for (; offset < lib.shift && done < count; ++offset, ++done)
        into[done] = lib.made_header[offset];
    if (done == count)
        return static_cast<long>(done);
    std::uint64_t at = offset - lib.shift;
    errno = 0;
    // Reads that follow on from the last one need no seek. `position` therefore has to match the
    // descriptor, and it is moved on by what was really read.
    if (at != lib.position && !card::seek_to(lib.fd, at)) {
        lib.read_error = errno;
        return -1;
    }
    lib.position = at;
    long n = card::read_some(lib.fd, into + done, count - done);
    if (n < 0) {
        lib.read_error = errno;
        return -1;
    }
    lib.position += static_cast<std::uint64_t>(n);
    return static_cast<long>(done) + n;
}

}  // namespace

bool read_whole(const fs::path& path, std::vector<std::uint8_t>& out, std::string& error)
{
    int fd = open_input(path, error);
    if (fd < 0)
        return false;
    out.clear();
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        errno = 0;
        long n = card::read_some(fd, buffer, sizeof buffer);
        if (n < 0) {
            // The text is made before the file is closed, as closing may change errno.
            error = system_text(errno);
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

LoadedLibrary::~LoadedLibrary()
{
    if (fd >= 0)
        card::close_input(fd);
}

// On failure the data file may stay open in `lib`, whose destructor closes it. After this call
// `lib` must stay where it is: the window's context and lib.memory point into it.
LoadStatus load_library(const LibraryEntry& entry, LoadedLibrary& lib, ReadBuffer& buffer, std::string& error)
{
    lib.fd = open_input(entry.data, error);
    if (lib.fd < 0)
        return LoadStatus::unreadable_data;
    std::uint64_t size = 0;
    errno = 0;
    if (!card::file_size_of(lib.fd, size)) {
        error = system_text(errno);
        return LoadStatus::unreadable_data;
    }
    if (entry.old_pair) {
        // Made from the file's own size, before the header's length is added to it.
        card::LibraryHeader made = card::old_library_header(size);
        std::memcpy(lib.made_header, made.bytes, sizeof made.bytes);
        lib.shift = card::header_size;
        size += card::header_size;
    }

    std::size_t room = size < max_read_buffer ? static_cast<std::size_t>(size) : max_read_buffer;
    if (buffer.size < room) {
        // The old bytes go first, so that both buffers are never held at once. The buffer only
        // grows: one of 100 bytes is kept for a library of 40.
        buffer.bytes.reset();
        buffer.bytes.reset(new std::uint8_t[room]);
        buffer.size = room;
    }
    lib.window.bytes = buffer.bytes.get();
    lib.window.room = buffer.size < max_read_buffer ? buffer.size : max_read_buffer;
    lib.window.read = read_data;
    lib.window.context = &lib;
    lib.memory.window = &lib.window;
    lib.memory.data_size = size;

    // The header alone first: a file that is no library is read no further.
    std::size_t header = size < card::header_size ? static_cast<std::size_t>(size) : card::header_size;
    // Read straight into the window and counted in `held`, so the header is there already when the
    // window is first used. An empty file is not read at all.
    long got = header > 0 ? read_data(&lib, 0, lib.window.bytes, header) : 0;
    if (got < 0) {
        error = system_text(lib.read_error);
        return LoadStatus::unreadable_data;
    }
    lib.window.held = static_cast<std::size_t>(got);

    lib.has_names = false;
    if (!entry.names.empty()) {
        int names = open_input(entry.names, error);
        if (names < 0)
            return LoadStatus::unreadable_names;
        errno = 0;
        long n = read_up_to(names, lib.names, sizeof lib.names);
        // Saved before the close, which may overwrite it.
        int saved = errno;
        card::close_input(names);
        if (n < 0) {
            error = system_text(saved);
            return LoadStatus::unreadable_names;
        }
        lib.memory.names = lib.names;
        lib.memory.names_size = static_cast<std::size_t>(n);
        lib.has_names = true;
    }
    lib.memory.has_names = lib.has_names;
    return LoadStatus::loaded;
}

std::string read_error_text(const LoadedLibrary& lib) { return system_text(lib.read_error); }

}  // namespace cardtools

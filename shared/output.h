// Writing output files through the POSIX file calls.
#pragma once

#include <cstddef>

namespace card {

// Creates `path` as a new file for writing. An existing file of that name,
// or a link there (dangling or not), makes it fail with errno EEXIST: no
// file is ever emptied or written through a link. Returns the descriptor,
// or -1 with errno set.
int create_new_file(const char* path);

// True when a file of that name can be opened for reading: the test by
// which a name counts as taken. It opens without blocking, so a FIFO or a
// device there is seen as taken rather than waited on.
bool opens_for_reading(const char* path);

// Writes all `count` bytes; false when any of them could not be written
// (a full disk, a file-size limit, an I/O error).
bool write_all(int fd, const void* bytes, std::size_t count);

}  // namespace card

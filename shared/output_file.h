// One output file, as every program makes it: begun, written, finished.
//
// A file is begun in one of two ways:
//   - new: created exclusively at its name, so that nothing already there
//     is opened, emptied or written through a link;
//   - replacing: a temporary file beside its name (no longer than it), put
//     in place when finished, over what stands there or only where nothing
//     does, so that the name shows the old contents or the new, never a
//     mixture.
// From the moment it exists until it is finished, removed or kept it is in
// the table of incomplete files (platform.h): a signal that ends the run
// removes it. Every write, the flush and the close are checked; the first
// failure is remembered with the system's error number, later writes are
// not tried, and a file that fails is removed.
#pragma once

#include "platform.h"

#include <cstddef>

namespace card {

enum class OutputKind {
    new_file,      // created at its name
    replacing,     // a temporary, renamed over whatever stands at its name
    placing_new,   // a temporary, put at its name only where nothing stands
};

// A file being made. Its temporary's name is left unset until one is
// made, so that an output costs no more than its descriptor to set up.
struct Output {
    int fd = -1;
    OutputKind kind = OutputKind::new_file;
    const char* path = nullptr;  // the final name, the caller's, kept until the file is done
    char temp[max_path];         // the temporary's name (replacing, placing_new)
    bool failed = false;         // a write, the flush or the close failed
    int error = 0;               // the system's error number of the first failure (0: none given)
};

// Creates `path` as a new, empty file. On `created` the file is open for
// writing; on `exists` something of that name is there and is left alone;
// on `failed` `error` holds the system's error number.
CreateStatus output_begin_new(Output& out, const char* path);

// Writes all `size` bytes to the new file `fd` at `path`, which another
// part of the program created exclusively and hands on as its descriptor
// alone (the search for a free IMG name), and closes it, as output_write
// and output_close do, without an Output, whose name buffer would take a
// page of the stack. False, the file removed, when any byte cannot be
// written or the close fails.
bool output_write_new(int fd, const char* path, const void* bytes, std::size_t size);

// Creates the temporary file that is to take the place of `path`:
// `replacing` or `placing_new`. False, with `error`, when it cannot be made.
bool output_begin_replacing(Output& out, const char* path, OutputKind kind);

// Writes all `size` bytes. False when any of them could not be written
// (a full disk, a file-size limit); then, and once any earlier write has
// failed, nothing is written.
bool output_write(Output& out, const void* bytes, std::size_t size);

// Ends the writing: flushes a temporary to disk and closes the file, each
// checked. A new file is then complete and a signal leaves it; a temporary
// waits for output_place. On any failure, a write's before, the file is
// removed: false, with `error`.
bool output_close(Output& out);

enum class PlaceOutcome {
    placed,
    exists,  // placing_new, and something stands at the name: left alone
    failed,  // `error` says why
};

// Puts a closed temporary in place in one step (see OutputKind). Whatever
// the outcome, the temporary name is gone afterwards. A new file is placed
// already; a file placed is from then on a new file at its name.
PlaceOutcome output_place(Output& out);

// output_close, then output_place.
PlaceOutcome output_finish(Output& out);

// Removes the file, written or not, closing it first where it is open;
// a file put in place is removed from its name.
void output_remove(Output& out);

// Leaves the file as it stands, finished or not: from now on a signal
// leaves it (a file a failed run leaves behind on purpose). It is closed;
// false when the close fails.
bool output_keep(Output& out);

}  // namespace card

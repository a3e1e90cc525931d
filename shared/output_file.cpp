/*
 * Carries an output file from creation to its final name, with its progress held in one Output. A
 * begin call resets that state, output_write and output_close record failures in it, and
 * output_place puts a closed temporary in place. `kind` also tells which name the file has at the
 * moment, so that a removal hits the right one.
 */
#include "output_file.h"

#include <cerrno>

namespace card {

// Notes the first failure of `out`, with the system's error number.
static void fail(Output& out, int error)
{
    if (!out.failed)
        out.error = error;
    out.failed = true;
}

static bool temporary(const Output& out) { return out.kind != OutputKind::new_file; }

// The name the file has while it is being made.
static const char* current_name(const Output& out) { return temporary(out) ? out.temp : out.path; }

CreateStatus output_begin_new(Output& out, const char* path)
{
    out.kind = OutputKind::new_file;
    out.path = path;
    out.failed = false;
    out.error = 0;
    CreateStatus status;
    errno = 0;
    out.fd = create_new_file(path, status);
    if (status == CreateStatus::failed)
        fail(out, errno);
    return status;
}

bool output_write_new(int fd, const char* path, const void* bytes, std::size_t size)
{
    bool written = write_all(fd, bytes, size);
    // Closed even after a failed write, so that the descriptor is given up either way.
    bool closed = close_output(fd);
    if (written && closed)
        return true;
    remove_file(path);
    return false;
}

bool output_begin_replacing(Output& out, const char* path, OutputKind kind)
{
    out.kind = kind;
    out.path = path;
    out.failed = false;
    out.error = 0;
    errno = 0;
    out.fd = create_temporary_beside(path, out.temp);
    if (out.fd < 0)
        fail(out, errno);
    return out.fd >= 0;
}

bool output_write(Output& out, const void* bytes, std::size_t size)
{
    if (out.failed)
        return false;
    errno = 0;
    if (!write_all(out.fd, bytes, size))
        fail(out, errno);
    return !out.failed;
}

bool output_close(Output& out)
{
    // Without a descriptor, the begin failed or the file is closed already: only the earlier
    // result is repeated.
    if (out.fd < 0)
        return !out.failed;
    errno = 0;
    // A file that has failed is about to be removed, so it is not flushed, but it is still closed
    // below.
    if (!out.failed && temporary(out) && !flush_to_disk(out.fd))
        fail(out, errno);
    errno = 0;
    if (!close_output(out.fd))
        fail(out, errno);
    out.fd = -1;
    if (out.failed)
        remove_file(current_name(out));
    return !out.failed;
}

PlaceOutcome output_place(Output& out)
{
    if (out.failed)
        return PlaceOutcome::failed;
    if (!temporary(out))
        return PlaceOutcome::placed;
    errno = 0;
    bool placed = out.kind == OutputKind::replacing ? replace_file(out.temp, out.path)
                                                    : place_new_file(out.temp, out.path);
    if (placed) {
        // This makes current_name give `path`, so a later output_remove deletes the placed file
        // and not the vanished temporary.
        out.kind = OutputKind::new_file;  // from now on the file at its name
        return PlaceOutcome::placed;
    }
    // Saved first, because remove_file may change errno and the EEXIST test below needs it. The
    // `exists` outcome marks `out` as failed too.
    int error = errno;
    remove_file(out.temp);
    fail(out, error);
    return out.kind == OutputKind::placing_new && error == EEXIST ? PlaceOutcome::exists : PlaceOutcome::failed;
}

PlaceOutcome output_finish(Output& out)
{
    if (!output_close(out))
        return PlaceOutcome::failed;
    return output_place(out);
}

void output_remove(Output& out)
{
    if (out.fd >= 0)
        close_output(out.fd);
    out.fd = -1;
    remove_file(current_name(out));
}

bool output_keep(Output& out)
{
    if (out.fd < 0)
        return true;
    keep_output(out.fd);
    bool closed = close_output(out.fd);
    out.fd = -1;
    return closed;
}

}  // namespace card

/*
 * Serves reads from a buffer held in the InputFile. input_read copies bytes out and refills once
 * the buffer runs dry, input_window slides the unread bytes down so that a run can be used in
 * place, and input_seek moves inside the buffer where it can. input_fetch joins the last two. A
 * failed read or seek sets error, which stops further reads until the next input_open clears it.
 */
#include "input.h"

#include <cerrno>
#include <cstring>

namespace card {

OpenStatus input_open(InputFile& in, const char* path)
{
    OpenStatus status;
    int fd = open_for_reading(path, status);
    if (fd < 0)
        return status;
    // refill is not reset here, so a smaller value set by the reader holds across opens.
    in.fd = fd;
    in.buffer_offset = 0;
    in.pos = 0;
    in.len = 0;
    in.error = false;
    in.at_end = false;
    return OpenStatus::opened;
}

void input_close(InputFile& in)
{
    if (in.fd >= 0)
        close_input(in.fd);
    // With -1 here a second close does nothing.
    in.fd = -1;
    in.pos = in.len = 0;
}

// One read at the current file offset; an error counts as no bytes.
static std::size_t read_once(InputFile& in, void* dst, std::size_t count)
{
    long got = read_some(in.fd, dst, count);
    if (got == 0)
        in.at_end = true;
    if (got >= 0)
        return static_cast<std::size_t>(got);
    in.error = true;
    return 0;
}

std::size_t input_read(InputFile& in, void* dst, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < count && !in.error) {
        if (in.pos < in.len) {
            std::size_t take = in.len - in.pos;
            if (take > count - done)
                take = count - done;
            std::memcpy(out + done, in.buffer + in.pos, take);
            in.pos += take;
            done += take;
            continue;
        }
        // The buffer is used up: its start moves past the old bytes before len is cleared, or
        // later seeks would count from the wrong place.
        in.buffer_offset += in.len;
        in.pos = in.len = 0;
        if (count - done >= sizeof in.buffer) {
            // A large read goes straight to its destination.
            std::size_t got = read_once(in, out + done, count - done);
            if (got == 0)
                break;
            in.buffer_offset += got;
            done += got;
            continue;
        }
        in.len = read_once(in, in.buffer, in.refill);
        if (in.len == 0)
            break;
    }
    return done;
}

ReadStatus input_read_all(InputFile& in, void* dst, std::size_t count)
{
    return read_status(in, input_read(in, dst, count), count);
}

std::size_t input_window(InputFile& in, std::size_t count)
{
    std::size_t left = in.len - in.pos;
    if (left >= count || in.error || in.at_end)
        return left;
    // The two ranges may overlap, hence memmove.
    std::memmove(in.buffer, in.buffer + in.pos, left);
    in.buffer_offset += in.pos;
    in.pos = 0;
    in.len = left;
    // At least a refill's worth, as much as the window needs.
    const std::size_t fill = count > in.refill ? count : in.refill;
    while (in.len < count && !in.error) {
        std::size_t got = read_once(in, in.buffer + in.len, (fill < sizeof in.buffer ? fill : sizeof in.buffer) - in.len);
        if (got == 0)
            break;
        in.len += got;
    }
    return in.len;
}

const std::uint8_t* input_fetch(void* context, std::uint64_t at, std::size_t count, std::size_t& got)
{
    InputFile& in = *static_cast<InputFile*>(context);
    input_seek(in, at);
    std::size_t held = input_window(in, count);
    // The window may hold more than was asked for, so the number is capped at count.
    got = held < count ? held : count;
    return in.buffer + in.pos;
}

void input_seek(InputFile& in, std::uint64_t offset)
{
    // An offset equal to the end counts as inside: pos becomes len and the next read refills.
    if (offset >= in.buffer_offset && offset <= in.buffer_offset + in.len) {
        in.pos = static_cast<std::size_t>(offset - in.buffer_offset);
        return;
    }
    // A short way forward is read rather than sought: the bytes after the
    // target are wanted next anyway, and the seek is saved. The file's
    // own position is always the end of what the buffer holds.
    std::uint64_t end = in.buffer_offset + in.len;
    // With bytes 0 to 99 buffered and a refill of 1000, a seek to 600 reads on from 100 and sets
    // pos to 500. If only 300 bytes come, the buffer ends at 400, short of the target, and the
    // real seek below is made.
    if (!in.error && offset > end && offset - end < in.refill) {
        in.buffer_offset = end;
        in.pos = 0;
        in.len = read_once(in, in.buffer, in.refill);
        if (offset <= in.buffer_offset + in.len) {
            in.pos = static_cast<std::size_t>(offset - in.buffer_offset);
            return;
        }
    }
    if (!seek_to(in.fd, offset))
        in.error = true;
    // The end was found at the old position and says nothing of the new one; left set, it would
    // keep input_window from reading.
    in.at_end = false;
    in.buffer_offset = offset;
    in.pos = in.len = 0;
}

void input_skip(InputFile& in, std::uint64_t count)
{
    input_seek(in, in.buffer_offset + in.pos + count);
}

const char* open_status_text(OpenStatus status, int error)
{
    if (status == OpenStatus::not_regular)
        return "not a regular file";
    return std::strerror(error != 0 ? error : ENOENT);
}

}  // namespace card

// Buffered reading of an input file through the platform's file calls.
//
// One InputFile is a file descriptor and a fixed buffer. Reads are served
// from the buffer and refill it with one read() each; a skip that stays
// inside the buffer costs no system call. No operation allocates.
//
// The buffer holds bytes [buffer_offset, buffer_offset + len) of the file,
// and the file's own position is always buffer_offset + len.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>

namespace card {

// What a read delivered: every byte asked for, fewer because the file
// ended, or fewer because the operating system reported an error.
enum class ReadStatus { complete, ended_early, failed };

// Room for a whole graphic block of the longest length, 65535 bytes, and
// the 32 bytes its last run may take past it, in one window.
constexpr std::size_t input_buffer_size = 64 * 1024 + 32;

// What one refill reads by default: the whole buffer.
constexpr std::size_t input_refill_size = input_buffer_size;

struct InputFile {
    int fd = -1;
    // The most bytes a refill reads (a window reads more where it needs
    // them): a reader that sets it lower leaves the rest of the buffer
    // untouched, so that its pages are never made, but for a long block.
    std::size_t refill = input_refill_size;
    std::uint64_t buffer_offset = 0;  // file offset of buffer[0]
    std::size_t pos = 0;              // next unread byte in buffer
    std::size_t len = 0;              // valid bytes in buffer
    bool error = false;               // a read() or lseek() failed
    bool at_end = false;              // a read at the file's own position found its end
    std::uint8_t buffer[input_buffer_size];
};

// Opens the regular file `path` for reading (see open_for_reading). On any
// status but `opened`, `in` stays closed.
OpenStatus input_open(InputFile& in, const char* path);

// What a report says of a file that was not opened (OpenStatus,
// platform.h): "not a regular file", or for an absent one the system's
// text of `error` (ENOENT's where it is 0).
const char* open_status_text(OpenStatus status, int error);

// Closes the descriptor; safe to call on a closed InputFile.
void input_close(InputFile& in);

// Copies up to `count` bytes into `dst` and returns how many came. Bytes of
// `dst` past that number keep their previous contents.
std::size_t input_read(InputFile& in, void* dst, std::size_t count);

// Reads into `dst` and says whether all `count` bytes came.
ReadStatus input_read_all(InputFile& in, void* dst, std::size_t count);

// Makes the next `count` bytes (at most input_buffer_size) readable at
// in.buffer + in.pos without moving the read position, as many of them as
// the file holds: what is left in the buffer moves to its start and the
// rest is read after it. Returns how many bytes are there, fewer than
// `count` only where the file ends or a read fails (in.error).
std::size_t input_window(InputFile& in, std::size_t count);

// The file's bytes [at, at + count) made readable (count at most
// input_buffer_size), as input_seek and input_window make them: returns
// where they are, with their number in `got`, fewer where the file ends
// or a read fails (in.error). `context` is the InputFile; this is a data
// file's reader as a walk over a library asks it (memory_library.h's
// FileReader), which asks nothing more once a read has failed.
const std::uint8_t* input_fetch(void* context, std::uint64_t at, std::size_t count, std::size_t& got);

// Moves the read position forward by `count` bytes (past the end is
// allowed; the next read then finds the end of the file).
void input_skip(InputFile& in, std::uint64_t count);

// Moves the read position to `offset`, counted from the start of the file.
void input_seek(InputFile& in, std::uint64_t offset);

// Reads one byte into `byte`; false at the end of the file or on error.
inline bool input_byte(InputFile& in, std::uint8_t& byte)
{
    if (in.pos < in.len) {
        byte = in.buffer[in.pos++];
        return true;
    }
    return input_read(in, &byte, 1) == 1;
}

// The status of a read that delivered `got` of `wanted` bytes.
inline ReadStatus read_status(const InputFile& in, std::size_t got, std::size_t wanted)
{
    if (got == wanted)
        return ReadStatus::complete;
    return in.error ? ReadStatus::failed : ReadStatus::ended_early;
}

}  // namespace card

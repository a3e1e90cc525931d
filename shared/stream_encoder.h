// The run-length encoder for medium- and high-resolution graphic streams:
// the way back of decoder.h, giving the shortest stream its runs allow.
//
// The runs (see decoder.h for their control bytes):
//   zero run     1 to 128 bytes 0x00             1 stream byte
//   fill run     1 to 32 bytes 0xFF, 0x55, 0xAA  1 stream byte
//   literal run  1 to 32 bytes as they are       1 + k stream bytes
//
// Taking the longest run at each byte is not the shortest: one zero byte
// between two other bytes costs 2 + 1 + 2 bytes as a literal, a zero run
// and a literal, 4 as one literal of three. The encoder finds the shortest
// stream by a dynamic programme over the bitmap's bytes, from its end
// back to its start.
#pragma once

#include "library.h"

#include <cstddef>
#include <cstdint>

namespace card {

// The longest stream the encoder gives: every byte in literal runs of 32.
constexpr std::size_t max_stream_size(std::size_t bitmap_bytes)
{
    return bitmap_bytes + (bitmap_bytes + 31) / 32;
}

// The encoder's tables, one entry per bitmap byte: held by the caller and
// reused from graphic to graphic.
struct StreamWork {
    std::uint16_t cost[max_bitmap_size + 1];    // shortest stream of the bytes from here on
    std::uint8_t length[max_bitmap_size + 1];   // its first run's length less 1 (its kind: see stream_encoder.cpp)
    std::uint16_t window[max_bitmap_size + 1];  // the literal runs' sliding minimum
    std::uint16_t rank[max_bitmap_size + 1];    // and each one's end + cost there
};

// Encodes the `size` bytes of `bitmap` (at most max_bitmap_size) into
// `out`, which holds max_stream_size(size) bytes, and returns the stream's
// length. The stream decodes to exactly the bitmap and uses exactly the
// bytes returned; no shorter stream does.
std::size_t encode_stream(const std::uint8_t* bitmap, std::size_t size, std::uint8_t* out, StreamWork& work);

}  // namespace card

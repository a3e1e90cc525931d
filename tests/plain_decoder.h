// The decoding rules written out byte by byte, to hold the decoder
// against, and the control bytes of each run kind, written from the kind
// and the length they mean. Shared by the decoder's own tests and the
// reader's, which hand the decoder its bytes from a file.
#pragma once

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>

namespace plain {

using fixture::Bytes;

struct Expected {
    Bytes image;
    bool ended_early = false;
    std::size_t decoded = 0;
    std::size_t used = 0;  // stream bytes consumed
};

// Decodes the first `length` bytes of `s` (and a literal run past them)
// into `image`, writing nothing at or past `bitmap`: the control byte's
// top bits give the kind, its low bits the length.
inline Expected decode(const Bytes& s, std::size_t length, Bytes image, std::size_t bitmap)
{
    Expected e;
    auto put = [&](std::uint8_t b) {
        if (e.decoded < bitmap)
            image[e.decoded] = b;
        ++e.decoded;
    };
    while (e.used < length) {
        if (e.used >= s.size()) {
            e.ended_early = true;
            break;
        }
        unsigned c = s[e.used++];
        if (c >= 0x80) {
            for (unsigned k = ((c & 0x7F) ^ 0x13) + 1; k > 0; --k)
                put(0x00);
        } else if (c >= 0x60) {
            unsigned k = ((c & 0x1F) ^ 0x19) + 1;
            for (; k > 0 && e.used < s.size(); --k)
                put(s[e.used++]);
            if (k > 0) {
                e.ended_early = true;
                break;
            }
        } else {
            std::uint8_t b = c >= 0x40 ? 0xAA : c >= 0x20 ? 0x55 : 0xFF;
            for (unsigned k = ((c & 0x1F) ^ 0x15) + 1; k > 0; --k)
                put(b);
        }
    }
    e.image = std::move(image);
    return e;
}

inline std::uint8_t zero_run(unsigned k) { return static_cast<std::uint8_t>(0x80 | ((k - 1) ^ 0x13)); }
inline std::uint8_t fill_run(std::uint8_t byte, unsigned k)
{
    unsigned kind = byte == 0xFF ? 0x00 : byte == 0x55 ? 0x20 : 0x40;
    return static_cast<std::uint8_t>(kind | ((k - 1) ^ 0x15));
}
inline std::uint8_t literal_run(unsigned k) { return static_cast<std::uint8_t>(0x60 | ((k - 1) ^ 0x19)); }

// The bitmap length a run of control byte c describes.
inline std::size_t run_length(std::uint8_t c)
{
    if (c >= 0x80)
        return ((c & 0x7Fu) ^ 0x13u) + 1;
    if (c >= 0x60)
        return ((c & 0x1Fu) ^ 0x19u) + 1;
    return ((c & 0x1Fu) ^ 0x15u) + 1;
}

// Appends the run of control byte c, with literal bytes from rng.
inline void add_run(Bytes& s, std::uint8_t c, std::mt19937& rng)
{
    s.push_back(c);
    if ((c & 0xE0) == 0x60)
        for (std::size_t i = run_length(c); i > 0; --i)
            s.push_back(static_cast<std::uint8_t>(rng()));
}

// Runs of every kind, more short than long, until `stream_bytes` stream
// bytes are there.
inline void add_mixed_runs(Bytes& s, std::size_t stream_bytes, std::mt19937& rng)
{
    std::size_t until = s.size() + stream_bytes;
    while (s.size() < until) {
        unsigned k = rng() % 4 ? 1 + static_cast<unsigned>(rng() % 3) : 1 + static_cast<unsigned>(rng() % 32);
        switch (rng() % 5) {
        case 0: add_run(s, zero_run(rng() % 4 ? k : 1 + static_cast<unsigned>(rng() % 128)), rng); break;
        case 1: add_run(s, fill_run(0xFF, k), rng); break;
        case 2: add_run(s, fill_run(0x55, k), rng); break;
        case 3: add_run(s, fill_run(0xAA, k), rng); break;
        default: add_run(s, literal_run(k), rng);
        }
    }
}

// A random stream of 1 to 700 bytes of mixed runs, a quarter of them led
// by a stretch of one-byte literals.
inline Bytes random_stream(std::mt19937& rng)
{
    Bytes s;
    std::size_t bytes = 1 + rng() % 700;
    if (rng() % 4 == 0) {
        for (std::size_t k = 0; k < bytes / 2; ++k)
            add_run(s, literal_run(1), rng);
    }
    add_mixed_runs(s, bytes, rng);
    return s;
}

// Zero runs that describe exactly `bytes` bitmap bytes.
inline void add_zeros(Bytes& s, std::size_t bytes)
{
    for (; bytes > 0; bytes -= bytes < 128 ? bytes : 128)
        s.push_back(zero_run(static_cast<unsigned>(bytes < 128 ? bytes : 128)));
}

// The previous graphic's bytes, all but none of them zero or a fill
// byte; a little more than the largest bitmap, to see any write past it.
inline Bytes previous_image()
{
    Bytes image(44 * 208 + 256);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0x11 + i * 7 % 61);
    return image;
}

// The image a decoder wrote against the plain decoder's: a failure at the
// first byte that differs.
inline void expect_image(const Bytes& image, const Expected& want)
{
    for (std::size_t i = 0; i < image.size(); ++i)
        if (image[i] != want.image[i]) {
            ADD_FAILURE() << "image byte " << i << " is " << int{image[i]} << ", not " << int{want.image[i]}
                          << " (the stream describes " << want.decoded << " bytes)";
            return;
        }
}

}  // namespace plain

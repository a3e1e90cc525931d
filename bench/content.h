// The content of the benchmark libraries, one function per kind.
#pragma once

#include "fixture.h"

namespace bench {

// Blank with a few short marks, as line drawings are: zero runs most of
// the way. A bitmap, to be run-length coded.
fixture::Bytes line_drawing(std::size_t size, unsigned seed);

// Random structured content: blank, solid and patterned stretches of 1 to
// 150 bytes and noise. A bitmap, to be run-length coded.
fixture::Bytes structured(std::size_t size, unsigned seed);

// A stream of runs of random kind (zero, one of the three fills, literal)
// and random length 1 to 3, describing `size` bitmap bytes: the most runs
// per bitmap byte with no run kind or length to predict.
fixture::Bytes short_runs(std::size_t size, unsigned seed);

// A stream of literal runs of one byte each, `size` bitmap bytes long: the
// most control bytes per bitmap byte a stream can have (at high
// resolution 2 * 9152 bytes, within the 65535 a block allows).
fixture::Bytes one_byte_literals(std::size_t size, unsigned seed);

}  // namespace bench

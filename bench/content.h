// The content of the benchmark libraries.
#pragma once

#include "fixture.h"

namespace bench {

// Blank with a few short marks, as line drawings are: zero runs most of
// the way.
fixture::Bytes line_drawing(std::size_t size, unsigned seed);

// A stream of literal runs of one byte each, `size` bitmap bytes long: the
// most control bytes per bitmap byte a stream can have (at high
// resolution 2 * 9152 bytes, within the 65535 a block allows).
fixture::Bytes one_byte_literals(std::size_t size, unsigned seed);

}  // namespace bench

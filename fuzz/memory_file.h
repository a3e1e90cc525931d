// Feeds fuzz inputs to the library reader as files held in memory
// (memfd), so that the targets run the very reading code of the programs.
#pragma once

#include "input.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Makes `in` read `size` bytes of `data` from the start, through a memory
// file that `slot` (0 or 1) keeps for the whole process.
void attach(card::InputFile& in, int slot, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

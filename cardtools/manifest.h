// library.json: what export --manifest writes beside a library's files,
// so that pack can make the same library again.
//
//   {
//     "library": "PARTY.png",
//     "header": "00000007000000000300",       the 10 header bytes, in hex
//     "resolutions": ["l", "m", "h"],         those the library holds
//     "graphics": [
//       {"index": 1, "name": "HEART",         the record's name, read as Latin-1
//        "record": "4845415254202020...",     its 16 bytes, in hex
//        "files": {"l": "l/HEART.png", ...}}, relative to library.json
//       ...
//     ]
//   }
#pragma once

#include "library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardtools {

struct ManifestGraphic {
    std::string name;
    std::uint8_t record[card::name_record_size] = {};
    std::string files[3];  // by row of card::resolutions; "" where none
};

struct Manifest {
    std::string library;
    std::uint8_t header[card::header_size] = {};
    std::uint8_t resolutions = 0;  // flags
    std::vector<ManifestGraphic> graphics;
};

inline constexpr char manifest_name[] = "library.json";

std::string manifest_json(const Manifest& m);

// Reads a manifest; false with `error` saying what is wrong.
bool parse_manifest(const std::string& text, Manifest& m, std::string& error);

}  // namespace cardtools

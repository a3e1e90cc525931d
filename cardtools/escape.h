// How cardtools shows bytes it cannot vouch for (paths, the name records
// of a library) on a terminal, in JSON and in XML. Every form keeps
// printable ASCII and valid UTF-8 as they are, so that safe names come out
// byte for byte as given; only what would break the reader changes:
//
//   - terminal text (messages and text output): each byte of a control
//     character (0x00 to 0x1F, 0x7F, and U+0080 to U+009F) and each byte
//     that is not part of valid UTF-8 is written as \xNN, two lower-case
//     hex digits; where the system's texts are not UTF-8 (the ANSI code
//     page of Windows), bytes from 0x80 up are kept;
//   - JSON: a quoted string of the bytes read as UTF-8 where they are
//     valid, each other byte as the Latin-1 character of its value; quote,
//     backslash and control characters escaped;
//   - XML: the same reading, & < > " as entities, and every character XML
//     forbids or that would not show (the control characters above,
//     U+FFFE, U+FFFF) as the visible text \xNN of each of its bytes.
//
// A name record is read with `latin1`: every byte is the Latin-1
// character of its value, as the records of the old program were written.
#pragma once

#include <string>
#include <string_view>

namespace cardtools {

enum class Reading {
    utf8,    // valid UTF-8 as it is; each other byte as Latin-1
    latin1,  // every byte as Latin-1
};

// Terminal text, for messages and text output.
std::string shown_text(std::string_view bytes);

// A quoted JSON string. Under `latin1`, bytes from 0x80 up are written as
// \u00NN.
std::string json_string(std::string_view bytes, Reading reading);

// XML character data, fit for an attribute value in double quotes too.
std::string xml_text(std::string_view bytes, Reading reading);

// The characters of the bytes as `reading` reads them, as valid UTF-8,
// nothing escaped: the text that the catalogue measures and sets in type.
std::string utf8_of(std::string_view bytes, Reading reading);

// True when `bytes` are valid UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The bytes as lower-case hex digits, two a byte.
std::string hex_bytes(std::string_view bytes);

// Printable ASCII as it is, every other byte as "?": one column a byte.
std::string ascii_text(std::string_view bytes);

}  // namespace cardtools

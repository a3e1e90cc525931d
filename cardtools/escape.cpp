/*
 * Rewrites byte strings for the places they are shown or stored: messages, JSON, XML, plain UTF-8,
 * hex digits and ASCII. Most functions share one loop: next_character decodes the character at
 * `at` under the chosen Reading, the function copies or escapes it by its code and validity, and
 * `at` moves on by its size. That size is at least 1, even for a bad byte, so the loops always
 * end. hex_bytes and ascii_text need no decoding and go byte by byte.
 */
#include "escape.h"

#include "system.h"

#include <cstdint>

namespace cardtools {

namespace {

// One character of the bytes: its code point and how many bytes it took.
// `valid` is false for a byte that starts no valid UTF-8 sequence under
// the utf8 reading; it then stands for itself, one byte long.
struct Character {
    // For an invalid byte this is the byte's own value, which is 0x80 to 0xFF, since every byte
    // below 0x80 is valid.
    std::uint32_t code;
    std::size_t size;
    bool valid;
};

// The length of the valid UTF-8 sequence at `at`, with its code point, or
// 0 when there is none.
std::size_t utf8_sequence(std::string_view b, std::size_t at, std::uint32_t& code)
{
    // The cast comes first because char may be signed, and a byte such as 0xC3 would then compare
    // as negative.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
    std::uint8_t lead = byte(at);
    std::size_t size;
    // The smallest code point that needs a sequence of this length; anything below it is an
    // overlong spelling.
    std::uint32_t least;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, least = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, least = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, least = 0x10000, code = lead & 0x07u;
    } else {
        // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong ones, and
        // 0xF5 upward would pass 0x10FFFF.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; the test also keeps the loop below
    // from reading past the end.
    if (b.size() - at < size)
        return 0;
    for (std::size_t i = 1; i < size; ++i) {
        std::uint8_t c = byte(at + i);
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        code = code << 6 | (c & 0x3Fu);
    }
    // Refuses what the lead byte alone cannot: E0 80 80 (overlong, code 0), ED A0 80 (the
    // surrogate 0xD800) and F4 90 80 80 (0x110000).
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return size;
}

// `at` must lie inside `b`. After a bad byte, decoding resumes at the very next one, so C3 41
// gives an invalid C3 and then a plain "A".
Character next_character(std::string_view b, std::size_t at, Reading reading)
{
    auto lead = static_cast<std::uint8_t>(b[at]);
    if (reading == Reading::latin1)
        return {lead, 1, true};
    std::uint32_t code = 0;
    std::size_t size = utf8_sequence(b, at, code);
    if (size == 0)
        return {lead, 1, false};
    return {code, size, true};
}

// Covers the ASCII controls, DEL and the range 0x80 to 0x9F.
bool control(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

const char hex_digits[] = "0123456789abcdef";

void put_hex_escape(std::string& out, char byte)
{
    auto b = static_cast<std::uint8_t>(byte);
    out += "\\x";
    out += hex_digits[b >> 4];
    out += hex_digits[b & 15];
}

// The inverse of utf8_sequence: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void put_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string shown_text(std::string_view bytes)
{
    const bool utf8 = text_is_utf8();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        auto lead = static_cast<std::uint8_t>(bytes[at]);
        // Where the system's text is not UTF-8, high bytes pass unchanged as characters of its own
        // encoding; ASCII controls are still escaped below.
        if (lead >= 0x80 && !utf8) {
            out += bytes[at++];
            continue;
        }
        Character c = next_character(bytes, at, Reading::utf8);
        if (!c.valid || control(c.code)) {
            // Escapes every byte of the character, so the two-byte control U+0085 shows as
            // \xc2\x85.
            for (std::size_t i = 0; i < c.size; ++i)
                put_hex_escape(out, bytes[at + i]);
        } else {
            out.append(bytes.substr(at, c.size));
        }
        at += c.size;
    }
    return out;
}

std::string json_string(std::string_view bytes, Reading reading)
{
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (std::size_t at = 0; at < bytes.size();) {
        Character c = next_character(bytes, at, reading);
        if (c.code == '"' || c.code == '\\') {
            out += '\\';
            out += static_cast<char>(c.code);
        } else if (control(c.code) || !c.valid || (reading == Reading::latin1 && c.code >= 0x80)) {
            out += "\\u00";
            out += hex_digits[c.code >> 4];
            out += hex_digits[c.code & 15];
        } else {
            out.append(bytes.substr(at, c.size));
        }
        at += c.size;
    }
    return out + "\"";
}

// An invalid byte is taken as the Latin-1 character of its value, so FF becomes C3 BF and the
// result is always valid UTF-8. Controls pass through unescaped.
std::string utf8_of(std::string_view bytes, Reading reading)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        Character c = next_character(bytes, at, reading);
        put_utf8(out, c.code);
        at += c.size;
    }
    return out;
}

// An apostrophe is left as it is, so in an attribute the text belongs between double quotes.
std::string xml_text(std::string_view bytes, Reading reading)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        Character c = next_character(bytes, at, reading);
        switch (c.code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no way to write most of these characters, not even as a reference, so
            // they appear as visible \x text. Tabs and line ends are treated the same way.
            if (control(c.code) || c.code == 0xFFFE || c.code == 0xFFFF) {
                for (std::size_t i = 0; i < c.size; ++i)
                    put_hex_escape(out, bytes[at + i]);
            } else if (!c.valid || reading == Reading::latin1) {
                // The source byte alone would not be valid UTF-8 here, so the character is encoded
                // anew from its code.
                put_utf8(out, c.code);
            } else {
                out.append(bytes.substr(at, c.size));
            }
        }
        at += c.size;
    }
    return out;
}

// Stops at the first bad byte. Empty text is valid, and so are control characters.
bool valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        Character c = next_character(bytes, at, Reading::utf8);
        if (!c.valid)
            return false;
        at += c.size;
    }
    return true;
}

std::string hex_bytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        out += hex_digits[b >> 4];
        out += hex_digits[b & 15];
    }
    return out;
}

std::string ascii_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<std::uint8_t>(ch);
        out += (c >= 0x20 && c < 0x7F) ? ch : '?';
    }
    return out;
}

}  // namespace cardtools

#include "img_file.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace card {

static std::uint8_t* put_word(std::uint8_t* at, unsigned value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
    return at + 2;
}

std::size_t build_img_file(const std::uint8_t* image, const Resolution& res, std::uint8_t* out)
{
    std::uint8_t* at = out;
    at = put_word(at, 1);                  // version
    at = put_word(at, 8);                  // header length in words
    at = put_word(at, 1);                  // bit planes
    at = put_word(at, 2);                  // pattern definition length
    at = put_word(at, 61);                 // pixel width in micrometres
    at = put_word(at, 88);                 // pixel height in micrometres
    at = put_word(at, res.width);          // scan-line width in pixels
    at = put_word(at, res.height & 0xFFu); // number of scan lines
    for (unsigned row = 0; row < res.height; ++row) {
        *at++ = 0x80;                      // bit string
        *at++ = static_cast<std::uint8_t>(res.bytes_per_row);
        std::memcpy(at, image + std::size_t{row} * res.bytes_per_row, res.bytes_per_row);
        at += res.bytes_per_row;
    }
    return static_cast<std::size_t>(at - out);
}

static bool letter_or_digit(std::uint8_t b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

void sanitise_name(std::uint8_t* name)
{
    name[8] = 0;
    // Trailing spaces are padding; a space before the last letter or digit
    // belongs to the name, and so does any other byte after it.
    for (int i = 7; i >= 0 && !letter_or_digit(name[i]); --i)
        if (name[i] == ' ')
            name[i] = 0;
    int end = 0;
    while (name[end] != 0) {
        if (!letter_or_digit(name[end]))
            name[end] = '_';
        ++end;
    }
    if (end == 0)
        for (std::size_t i = 0; i < sizeof fallback_name; ++i)
            name[i] = static_cast<std::uint8_t>(fallback_name[i]);
}

void format_output_name(const char* sanitised, unsigned number, char* out)
{
    if (number == 0)
        std::snprintf(out, 16, "%.8s.img", sanitised);
    else  // numbers are 1 to 99: two digits
        std::snprintf(out, 16, "%.6s%02u.img", sanitised, number % 100);
}

NameChoice choose_output_name(GraphicsLibrary& lib, std::uint8_t* name_buffer, OutputFile& out)
{
    // A record that ended early is not an error: the buffer keeps the
    // previous name where bytes did not come.
    if (read_name_record(lib, name_buffer) == ReadStatus::failed)
        return NameChoice::names_unreadable;
    sanitise_name(name_buffer);
    const char* name = reinterpret_cast<const char*>(name_buffer);
    for (unsigned number = 0; number <= 99; ++number) {
        format_output_name(name, number, out.name);
        CreateStatus status;
        out.fd = create_new_file(out.name, status);
        if (status == CreateStatus::created)
            return NameChoice::created;
        if (status == CreateStatus::failed)
            return NameChoice::create_failed;
    }
    return NameChoice::too_many_duplicates;
}

bool write_img_file(OutputFile& out, const std::uint8_t* image, const Resolution& res)
{
    static std::uint8_t file[max_img_file_size];
    std::size_t size = build_img_file(image, res, file);
    bool written = write_all(out.fd, file, size);
    if (!close_output(out.fd))
        written = false;
    out.fd = -1;
    if (!written)
        remove_file(out.name);
    return written;
}

}  // namespace card

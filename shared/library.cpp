#include "library.h"

#include <cstdio>
#include <cstring>

namespace card {

// B followed by `ext` into a name buffer; false when it does not fit.
static bool format_name(char* name, const char* base, const char* ext)
{
    int length = std::snprintf(name, max_path, "%s%s", base, ext);
    return length >= 0 && static_cast<std::size_t>(length) < max_path;
}

// Opens B followed by `ext` in lower case, then in upper case. The upper
// case form helps on file systems that tell letter case apart, where a
// library copied from an old disk often has upper-case names. Only a
// regular file opens: a directory, a FIFO or a device at a name cannot be
// opened as a library's file, so the search goes on past it.
static bool open_with_extension(InputFile& in, const char* base, const char* ext, char* name)
{
    if (!format_name(name, base, ext))
        return false;
    if (input_open(in, name) == OpenStatus::opened)
        return true;
    for (char* at = name + std::strlen(base); *at != 0; ++at)
        if (*at >= 'a' && *at <= 'z')
            *at = static_cast<char>(*at - 0x20);
    return input_open(in, name) == OpenStatus::opened;
}

OpenResult open_library(GraphicsLibrary& lib, const char* const* bases, std::size_t base_count)
{
    std::size_t found = 0;
    while (found < base_count &&
           !open_with_extension(lib.data, bases[found], data_file_extensions[0], lib.data_name) &&
           !open_with_extension(lib.data, bases[found], data_file_extensions[1], lib.data_name))
        ++found;
    if (found == base_count)
        return OpenResult::no_data_file;
    // The names file belongs to the data file: it is looked for under the
    // base name the data file was found under, never under another.
    if (open_with_extension(lib.names, bases[found], names_file_extension, lib.names_name))
        return OpenResult::opened;
    input_close(lib.data);
    format_name(lib.names_name, bases[found], names_file_extension);
    return OpenResult::no_names_file;
}

ReadStatus read_library_header(GraphicsLibrary& lib, LibraryHeader& header)
{
    input_seek(lib.data, 0);
    return input_read_all(lib.data, header.bytes, header_size);
}

ReadStatus read_low_resolution_record(GraphicsLibrary& lib, std::uint8_t* record)
{
    return input_read_all(lib.data, record, low_record_size);
}

}  // namespace card


// The parts of library.h that need no file: the resolution table looked
// up, and the header's verdict.
#include "library.h"

namespace card {

const Resolution* find_resolution(char letter)
{
    for (const Resolution& r : resolutions)
        if (r.letter == letter)
            return &r;
    return nullptr;
}

HeaderVerdict header_verdict(const LibraryHeader& header, ReadStatus status, const Resolution* res)
{
    if (status == ReadStatus::failed)
        return HeaderVerdict::unreadable;
    const std::uint8_t flags = resolution_flags(header);
    // A header cut short has no flags to judge: it is of the wrong type.
    // A library of low resolution only is told so before its other bytes
    // are judged, as cardlux has always done.
    if (status == ReadStatus::complete && res != nullptr && flags == 1 && res->letter != 'L')
        return HeaderVerdict::low_only;
    if (status != ReadStatus::complete || flags > 7 || header.bytes[2] != 0 ||
        graphic_count(header) > max_graphic_count)
        return HeaderVerdict::wrong_file_type;
    if (res != nullptr && (flags & res->flag) == 0)
        return HeaderVerdict::resolution_missing;
    return HeaderVerdict::usable;
}

}  // namespace card

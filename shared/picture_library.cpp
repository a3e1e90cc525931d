/*
 * Decodes a picture, finds its tones and any exact reading, then renders the bitmaps from these;
 * separately, cuts a name to a record's short ASCII text.
 */
#include "picture_library.h"

#include <cstring>

namespace card {

PictureResult picture_bitmaps(const std::uint8_t* bytes, std::size_t size, std::uint8_t exact_at,
                              std::uint8_t makes, const ToneOptions& tone, PackWork& work, PictureFacts& facts)
{
    Picture picture;
    PictureResult r = read_picture(bytes, size, picture);
    // Cleared before the status is checked, so a picture that fails to read leaves zero sizes, not
    // the previous picture's.
    facts = PictureFacts{};
    if (r.status != PictureStatus::read)
        return r;
    PictureTone analysed = analyse_picture(picture);
    facts.width = picture.width;
    facts.height = picture.height;
    facts.exact = find_exact_reading(picture, analysed, exact_at);
    std::uint8_t* const bitmaps[3] = {work.bitmaps[0], work.bitmaps[1], work.bitmaps[2]};
    picture_to_graphics(picture, analysed, facts.exact, makes, tone, bitmaps, work.graphic);
    free_picture(picture);
    return r;
}

StoredName store_name(const char* name, std::size_t size, std::uint8_t* record, char* stored)
{
    std::size_t kept = 0;      // bytes of `stored`
    std::size_t made = 0;      // characters the whole name makes
    bool changed = false;
    for (std::size_t i = 0; i < size;) {
        auto c = static_cast<unsigned char>(name[i++]);
        char out = static_cast<char>(c);
        if (c < 0x20 || c >= 0x7F) {
            out = '_';
            changed = true;
            // A lead byte takes its continuation bytes along: C3 A4 makes one underscore, but a
            // stray A4 makes its own.
            if (c >= 0xC0)
                while (i < size && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80)
                    ++i;
        }
        if (kept < stored_name_size)
            stored[kept++] = out;
        // Counts on once `stored` is full: ten plain letters keep 8 and make 10, so `same` is
        // false.
        ++made;
    }
    stored[kept] = 0;
    std::memset(record, ' ', name_record_size);
    std::memcpy(record, stored, kept);
    return {!changed && made == kept, made};
}

}  // namespace card

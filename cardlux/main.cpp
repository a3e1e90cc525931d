// cardlux: turns every graphic of a New Print Shop graphics library into a
// monochrome IMG file, at low, medium or high resolution.
//
//   cardlux <graphic name> <resolution>
#include "banner.h"
#include "console.h"
#include "decoder.h"
#include "img_file.h"
#include "library.h"
#include "messages.h"

#include <cstdlib>
#include <string>

#ifndef CARD_VERSION
#define CARD_VERSION "unknown"
#endif

namespace card {
namespace {

// The bitmap of the current graphic, zero at start. It is not cleared
// between graphics: a stream that stops short leaves the previous
// graphic's bytes in the rest of the bitmap, as the original program did.
std::uint8_t image[max_bitmap_size];

// The current graphic's name record; between graphics it keeps the last
// sanitised name, which names the graphics after the names file runs out.
std::uint8_t name_buffer[name_record_size];

GraphicsLibrary library;

constexpr char title_line[] = "\nNew Print Shop to IMG converter\n";
constexpr char program_line[] = "CARDLUX version " CARD_VERSION;

[[noreturn]] void usage()
{
    say("\nCall as  CARDLUX <graphic name> <resolution>\n");
    say("where <graphic name> is the name of a PrintShop graphics file,\n");
    say("(with no extension on the name).\n");
    say("<resolution> is L, M, or H for low, medium, or high resolution graphics.\n");
    say("Example:   CARDLUX GRAPHICS H\n");
    print_banner(title_line, program_line);
    fail();
}

// The row of the resolution table that the second argument asks for.
const Resolution* resolution_argument(const char* arg)
{
    char letter = arg[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 0x20);
    return letter == 0 ? nullptr : find_resolution(letter);
}

void open_and_test(const std::string& base, const Resolution& res, unsigned& count)
{
    open_library_or_fail(library, &base, 1);
    LibraryHeader header;
    ReadStatus status = read_library_header(library, header);
    if (status == ReadStatus::failed)
        fail_data_unreadable(library, status);
    const char* data_name = library.data_name.c_str();
    std::uint8_t flags = resolution_flags(header);
    if (status == ReadStatus::complete && flags == 1 && res.letter != 'L') {
        say_format("%s does not contain medium or high resolution graphics", data_name);
        say("\nTry again with the L option.\n");
        fail();
    }
    if (status != ReadStatus::complete || !library_header_valid(header))
        fail_wrong_file_type(library);
    if ((flags & res.flag) == 0) {
        say_format("%s does not contain %s resolution graphics\n", data_name, res.word);
        fail();
    }
    count = graphic_count(header);
}

// Fills the image buffer with graphic after graphic and writes each out.
void convert_graphics(const Resolution& res, unsigned count)
{
    const bool low = res.index_slot < 0;
    if (!low && count > 0) {
        ReadStatus status = seek_first_block(library, count, res);
        if (status != ReadStatus::complete)
            fail_data_unreadable(library, status);
    }
    for (unsigned i = 0; i < count; ++i) {
        ReadStatus status;
        if (low) {
            status = read_low_resolution_record(library, image);
        } else {
            std::uint16_t length = 0;
            status = read_block_length(library, length);
            if (status == ReadStatus::complete)
                status = decode_graphic_stream(library, length, image, bitmap_size(res)).status;
        }
        if (status != ReadStatus::complete)
            fail_data_unreadable(library, status);

        OutputFile out;
        switch (choose_output_name(library, name_buffer, out)) {
        case NameChoice::created:
            break;
        case NameChoice::names_unreadable:
            fail_names_unreadable(library);
        case NameChoice::too_many_duplicates:
            say_format("There are too many duplicate %s images\n.",
                       reinterpret_cast<const char*>(name_buffer));
            fail();
        case NameChoice::create_failed:
            say_format("Could not open %s\n", out.name);
            fail();
        }
        say_format("\r            \r%s", out.name);
        if (!write_img_file(out, image, res))
            fail_not_written(out.name);

        // Pass over the block of the other higher resolution. After the
        // last graphic the file may end here, which is no fault.
        if (!low) {
            status = skip_block(library);
            if (status != ReadStatus::complete && i + 1 < count)
                fail_data_unreadable(library, status);
        }
    }
}

}  // namespace
}  // namespace card

int main(int argc, char** argv)
{
    using namespace card;
    if (argc != 3)
        usage();
    const Resolution* res = resolution_argument(argv[2]);
    if (res == nullptr)
        usage();
    print_banner(title_line, program_line);
    unsigned count = 0;
    open_and_test(argv[1], *res, count);
    convert_graphics(*res, count);
    return finish_output() ? EXIT_SUCCESS : EXIT_FAILURE;
}

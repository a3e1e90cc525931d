#include "run.h"

#include "banner.h"
#include "console.h"
#include "messages.h"
#include "texts.h"

namespace card {
namespace {

namespace text = cardlux_text;

// What one read of the data file takes: 40 of the read buffer's 64 KiB.
constexpr std::size_t cardlux_refill_size = 40 * 1024;

int usage()
{
    for (const char* line : text::usage)
        say(line);
    print_banner(text::title_line, text::program_line);
    return run_failed;
}

// The row of the resolution table that the second argument asks for.
const Resolution* resolution_argument(const char* arg)
{
    char letter = arg[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 0x20);
    return letter == 0 ? nullptr : find_resolution(letter);
}

// Opens the library and applies the header tests in their order; returns
// 0 and the graphic count when the run can go on, else the failed status.
int open_and_test(GraphicsLibrary& library, const char* base, const Resolution& res,
                  unsigned& count)
{
    if (!open_library_or_report(library, &base, 1, text::library))
        return run_failed;
    // Shorter reads than the buffer: the rest of it is touched only by a block
    // longer than what is left of a read, which keeps cardlux's private
    // memory down by those pages.
    library.data.refill = cardlux_refill_size;
    LibraryHeader header;
    ReadStatus status = read_library_header(library, header);
    const char* data_name = library.data_name;
    switch (test_header(header, status, res)) {
    case HeaderVerdict::usable:
        count = graphic_count(header);
        return 0;
    case HeaderVerdict::unreadable:
        return fail_data_unreadable(library, status, text::library);
    case HeaderVerdict::low_only:
        say_text(text::low_only, data_name);
        say(text::try_low);
        return run_failed;
    case HeaderVerdict::wrong_file_type:
        return fail_wrong_file_type(library, text::library);
    case HeaderVerdict::resolution_missing:
        say_text(text::resolution_missing, data_name, res.word);
        return run_failed;
    }
    return run_failed;
}

void show_progress(const char* name) { say_text(text::progress, name); }

int report(const CardluxState& state, Conversion outcome, const OutputFile& out)
{
    const char* data_name = state.library.data_name;
    switch (outcome) {
    case Conversion::done:
        return 0;
    case Conversion::data_unreadable:
        say_text(text::library.unreadable, data_name);
        return run_failed;
    case Conversion::data_ended:
        say_text(text::library.ended, data_name);
        return run_failed;
    case Conversion::names_unreadable:
        return fail_names_unreadable(state.library, text::library);
    case Conversion::too_many_duplicates:
        say_text(text::too_many_duplicates, reinterpret_cast<const char*>(state.name_buffer));
        return run_failed;
    case Conversion::create_failed:
        say_text(text::could_not_open, out.name);
        return run_failed;
    case Conversion::write_failed:
        return fail_not_written(out.name, text::library);
    }
    return run_failed;
}

int run_steps(CardluxState& state, int argc, const char* const* argv)
{
    if (argc != 3)
        return usage();
    const Resolution* res = resolution_argument(argv[2]);
    if (res == nullptr)
        return usage();
    print_banner(text::title_line, text::program_line);
    unsigned count = 0;
    if (int status = open_and_test(state.library, argv[1], *res, count))
        return status;
    OutputFile out;
    return report(state, convert_graphics(state, *res, count, out, show_progress), out);
}

Conversion data_failure(ReadStatus status)
{
    return status == ReadStatus::failed ? Conversion::data_unreadable : Conversion::data_ended;
}

}  // namespace

HeaderVerdict test_header(const LibraryHeader& header, ReadStatus status, const Resolution& res)
{
    if (status == ReadStatus::failed)
        return HeaderVerdict::unreadable;
    std::uint8_t flags = resolution_flags(header);
    // A header cut short has no flags to judge: it is of the wrong type.
    if (status == ReadStatus::complete && flags == 1 && res.letter != 'L')
        return HeaderVerdict::low_only;
    if (status != ReadStatus::complete || !library_header_valid(header))
        return HeaderVerdict::wrong_file_type;
    if ((flags & res.flag) == 0)
        return HeaderVerdict::resolution_missing;
    return HeaderVerdict::usable;
}

Conversion convert_graphics(CardluxState& state, const Resolution& res, unsigned count,
                            OutputFile& out, void (*created)(const char* name))
{
    GraphicsLibrary& library = state.library;
    const bool low = res.index_slot < 0;
    if (!low && count > 0) {
        ReadStatus status = seek_first_block(library, count, res);
        if (status != ReadStatus::complete)
            return data_failure(status);
    }
    for (unsigned i = 0; i < count; ++i) {
        ReadStatus status;
        if (low) {
            status = read_low_resolution_record(library, state.image);
        } else {
            std::uint16_t length = 0;
            status = read_block_length(library, length);
            if (status == ReadStatus::complete)
                status = decode_graphic_stream(library, length, state.image, bitmap_size(res)).status;
        }
        if (status != ReadStatus::complete)
            return data_failure(status);

        // A record that ended early is not an error: the buffer keeps the
        // previous name where bytes did not come.
        if (read_name_record(library, state.name_buffer) == ReadStatus::failed)
            return Conversion::names_unreadable;
        sanitise_name(state.name_buffer);
        switch (create_free_file(reinterpret_cast<const char*>(state.name_buffer), out.name, out.fd)) {
        case NameSearch::found:
            break;
        case NameSearch::too_many_duplicates:
            return Conversion::too_many_duplicates;
        case NameSearch::failed:
            return Conversion::create_failed;
        }
        created(out.name);
        if (!write_img_file(out, state.image, res))
            return Conversion::write_failed;

        // Pass over the block of the other higher resolution. After the
        // last graphic the file may end here, which is no fault.
        if (!low) {
            status = skip_block(library);
            if (status != ReadStatus::complete && i + 1 < count)
                return data_failure(status);
        }
    }
    return Conversion::done;
}

int cardlux_run(CardluxState& state, int argc, const char* const* argv)
{
    int status = run_steps(state, argc, argv);
    input_close(state.library.data);
    input_close(state.library.names);
    // A run whose texts could not be delivered has failed too.
    return finish_output() ? status : run_failed;
}

}  // namespace card

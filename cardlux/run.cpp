#include "run.h"

#include "banner.h"
#include "console.h"
#include "messages.h"
#include "texts.h"

#include <cstddef>
#include <cstdint>

namespace card {
namespace {

namespace text = cardlux_text;

// The size of a page of memory, in which the reads below are counted.
constexpr std::size_t memory_page = 4096;

// What one read of the data file takes: at least 40 of the read buffer's
// 64 KiB, and as many more as end the read on a page boundary, so that
// the reads touch whole pages of the buffer and no part of another.
std::size_t data_refill_size(const std::uint8_t* buffer)
{
    constexpr std::size_t least = 40 * 1024;
    auto at = reinterpret_cast<std::uintptr_t>(buffer);
    std::uintptr_t end = (at + least + memory_page - 1) / memory_page * memory_page;
    return static_cast<std::size_t>(end - at);
}

// What one read of the names file takes: the records of the most graphics
// a library holds, all that cardlux reads of it, in one read.
constexpr std::size_t names_refill_size = std::size_t{max_graphic_count} * name_record_size;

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

// The open library as the walk sees it: its data file through the input
// file's own window, of a size found where the reads find its end.
void attach_view(CardluxState& state)
{
    state.reader = {input_fetch, &state.library.data, &state.library.data.error};
    state.view = MemoryLibrary{};
    state.view.data_size = unknown_size;
    state.view.reader = &state.reader;
}

// Opens the library and judges its header for the run; returns 0 and the
// graphic count when the run can go on, else the failed status.
int open_and_test(CardluxState& state, const char* base, const Resolution& res, unsigned& count)
{
    GraphicsLibrary& library = state.library;
    if (!open_library_or_report(library, &base, 1, text::library))
        return run_failed;
    // Shorter reads than the buffers: the rest of them is touched only by a
    // block longer than what is left of a read, which keeps cardlux's
    // private memory down by those pages.
    library.data.refill = data_refill_size(library.data.buffer);
    library.names.refill = names_refill_size;
    attach_view(state);
    LibraryFacts facts = read_library_facts(state.view);
    const char* data_name = library.data_name;
    switch (header_verdict(facts.header, facts.header_read, &res)) {
    case HeaderVerdict::usable:
        count = facts.count;
        return 0;
    case HeaderVerdict::unreadable:
        return fail_data_unreadable(library, facts.header_read, text::library);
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
        say_text(text::too_many_duplicates, reinterpret_cast<const char*>(state.namer.buffer));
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
    if (int status = open_and_test(state, argv[1], *res, count))
        return status;
    OutputFile out;
    return report(state, convert_graphics(state, *res, count, out, show_progress), out);
}

// The file-system judge of free names: the exclusive create of the file.
NameSearch create_free(const char* sanitised, char* out, void* fd)
{
    return create_free_file(sanitised, out, *static_cast<int*>(fd));
}

}  // namespace

Conversion convert_graphics(CardluxState& state, const Resolution& res, unsigned count,
                            OutputFile& out, void (*created)(const char* name))
{
    if (count == 0)
        return Conversion::done;
    attach_view(state);
    LibraryFacts facts;
    facts.count = count;
    GraphicWalk walk = start_graphic_walk(state.view, facts, res, {.keep_previous = true, .stop_at_fault = true});
    state.namer.choose = create_free;
    state.namer.context = &out.fd;
    GraphicResult graphic;
    while (next_graphic(walk, state.image, graphic)) {
        // A record that ended early is not an error: the name buffer keeps
        // the previous name where bytes did not come.
        std::uint8_t record[name_record_size];
        std::size_t got = input_read(state.library.names, record, sizeof record);
        if (got < sizeof record && state.library.names.error)
            return Conversion::names_unreadable;
        switch (name_next(state.namer, record, got, out.name).search) {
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
    }
    switch (walk.stop) {
    case WalkStop::none:
        break;
    case WalkStop::data_ended:
        return Conversion::data_ended;
    case WalkStop::unreadable:
        return Conversion::data_unreadable;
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

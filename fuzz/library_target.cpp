// Fuzz target: the one walk over a library's graphics, fed by memory
// and fed by a file, must give the same graphics: the data file held
// whole (a span), read through a window the walk refills (as cardtools
// reads it, the window as small as a walk allows) and read through the
// input file's own window from a file (as cardlux reads it), each with
// the walk's default ways and with cardlux's (each graphic over the one
// before, stopping at the first fault). Then cardlux's own conversion
// loop (card::convert_graphics, the function the program runs) writes the
// IMG files to a scratch directory: every file is the one the walk with
// cardlux's ways gives, named as the names module's set names it under
// the exact rule, as in the empty directory. The old-library converter's
// record copy is the low-resolution path.
//
// Input: byte 0 chooses the resolution (value mod 3: L, M, H); bytes 1 and
// 2 are the length of the names file, little-endian; then the names file
// (cut to what is there), then the data file. Inputs may be longer than
// the reader's 64 KiB buffer.
#include "img_file.h"
#include "library.h"
#include "memory_file.h"
#include "memory_library.h"
#include "namer.h"
#include "names.h"
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names of the files the run created, in order.
char created_names[card::max_graphic_count][sizeof card::OutputFile::name];
unsigned created_count = 0;

void check_name(const char* name)
{
    std::size_t len = std::strlen(name);
    if (len < 5 || len > 12 || std::strcmp(name + len - 4, ".img") != 0)
        std::abort();
    for (std::size_t i = 0; i + 4 < len; ++i) {
        char b = name[i];
        bool ok = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
        if (!ok)
            std::abort();
    }
}

void note_created(const char* name)
{
    check_name(name);
    if (created_count >= card::max_graphic_count)
        std::abort();
    std::memcpy(created_names[created_count++], name, sizeof created_names[0]);
}

// A scratch directory of its own, made at the first input, that is the
// current directory while an input is converted, so that the files are
// written as the program writes them. The caller's directory is current
// again between inputs.
std::string scratch;
int home = -1;

void remove_scratch()
{
    if (!scratch.empty())
        ::rmdir(scratch.c_str());
}

void enter_scratch()
{
    if (scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/cardfuzz.XXXXXX";
        home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home < 0 || ::mkdtemp(dir.data()) == nullptr)
            std::abort();
        scratch = dir;
        std::atexit(remove_scratch);
    }
    if (::chdir(scratch.c_str()) != 0)
        std::abort();
}

// The bytes of the file `name`, into `out` (max_img_file_size); its size.
std::size_t read_whole(const char* name, std::uint8_t* out)
{
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        std::abort();
    std::size_t got = std::fread(out, 1, card::max_img_file_size, f);
    std::fclose(f);
    return got;
}

// What one walk gave: each graphic's result and bitmap, and how it ended.
struct Walked {
    std::vector<card::GraphicResult> results;
    std::vector<std::uint8_t> bitmaps;
    card::WalkStop stop = card::WalkStop::none;
};

Walked walk_all(const card::MemoryLibrary& lib, const card::Resolution& res, card::WalkOptions options)
{
    Walked w;
    card::LibraryFacts facts = card::read_library_facts(lib);
    card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res, options);
    static std::uint8_t image[card::max_bitmap_size];
    std::memset(image, 0, sizeof image);
    const std::size_t bitmap = card::bitmap_size(res);
    card::GraphicResult r;
    while (card::next_graphic(walk, image, r)) {
        w.results.push_back(r);
        w.bitmaps.insert(w.bitmaps.end(), image, image + bitmap);
    }
    w.stop = walk.stop;
    if (card::data_unreadable(lib))
        std::abort();  // memory files and memory never fail a read
    return w;
}

bool same(const Walked& a, const Walked& b)
{
    if (a.results.size() != b.results.size() || a.stop != b.stop || a.bitmaps != b.bitmaps)
        return false;
    for (std::size_t i = 0; i < a.results.size(); ++i) {
        const card::GraphicResult &x = a.results[i], &y = b.results[i];
        if (x.index != y.index || x.status != y.status || x.block_length != y.block_length || x.used != y.used ||
            x.decoded != y.decoded)
            return false;
    }
    return true;
}

// The window's read: the data file's bytes from memory.
struct Held {
    const std::uint8_t* data;
    std::size_t size;
};

long read_held(void* context, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    const Held& h = *static_cast<const Held*>(context);
    if (offset >= h.size)
        return 0;
    std::size_t n = h.size - static_cast<std::size_t>(offset);
    n = n < count ? n : count;
    std::memcpy(into, h.data + offset, n);
    return static_cast<long>(n);
}

// The walk over the data file fed by memory, by a window and by a file,
// each way; returns what the walk with cardlux's ways gave.
Walked check_walks(const std::uint8_t* file, std::size_t file_size, const card::Resolution& res,
                   card::GraphicsLibrary& library)
{
    card::MemoryLibrary held;
    held.data = file;
    held.data_size = file_size;

    static std::uint8_t window_bytes[card::min_window_size];
    Held source{file, file_size};
    card::DataWindow window;
    window.bytes = window_bytes;
    window.room = sizeof window_bytes;
    window.read = read_held;
    window.context = &source;
    card::MemoryLibrary windowed;
    windowed.data_size = file_size;
    windowed.window = &window;

    card::FileReader reader{card::input_fetch, &library.data, &library.data.error};
    card::MemoryLibrary from_file;
    from_file.data_size = card::unknown_size;
    from_file.reader = &reader;

    Walked cardlux_ways;
    for (card::WalkOptions options : {card::WalkOptions{}, card::WalkOptions{true, true}}) {
        Walked want = walk_all(held, res, options);
        window = card::DataWindow{window_bytes, sizeof window_bytes, 0, 0, read_held, &source};
        if (!same(walk_all(windowed, res, options), want))
            std::abort();
        fuzz::attach(library.data, 0, file, file_size);
        if (!same(walk_all(from_file, res, options), want))
            std::abort();
        if (options.stop_at_fault)
            cardlux_ways = want;
    }
    return cardlux_ways;
}

// Holds each file cardlux created against the graphic the walk with
// cardlux's ways gave, and its name against the set's.
void check_files(const card::MemoryLibrary& lib, const card::Resolution& res, const Walked& walked)
{
    static char given[card::max_graphic_count][card::output_name_size];
    card::NameSet set{given, card::max_graphic_count};
    set.rule = card::NameRule::exact;
    card::Namer namer = card::set_namer(set);
    static std::uint8_t ours[card::max_img_file_size], theirs[card::max_img_file_size];
    const std::size_t bitmap = card::bitmap_size(res);
    if (created_count > walked.results.size())
        std::abort();
    for (unsigned i = 0; i < created_count; ++i) {
        std::uint8_t record[card::name_record_size] = {};
        char name[card::output_name_size];
        if (card::name_next(namer, record, card::read_graphic_name(lib, i, record), name).search !=
                card::NameSearch::found ||
            std::strcmp(name, created_names[i]) != 0)
            std::abort();
        std::size_t size = card::build_img_file(walked.bitmaps.data() + std::size_t{i} * bitmap, res, ours);
        if (read_whole(created_names[i], theirs) != size || std::memcmp(ours, theirs, size) != 0)
            std::abort();
    }
}

void leave_scratch()
{
    if (::fchdir(home) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const card::Resolution& res = card::resolutions[data[0] % 3];
    std::size_t names_size = data[1] | std::size_t{data[2]} << 8;
    if (names_size > size - 3)
        names_size = size - 3;
    const std::uint8_t* names = data + 3;
    const std::uint8_t* file = names + names_size;
    const std::size_t file_size = size - 3 - names_size;

    static auto state = std::make_unique<card::CardluxState>();
    const Walked walked = check_walks(file, file_size, res, state->library);

    std::memset(state->image, 0, sizeof state->image);
    state->namer = card::Namer{};
    fuzz::attach(state->library.data, 0, file, file_size);
    fuzz::attach(state->library.names, 1, names, names_size);
    card::FileReader reader{card::input_fetch, &state->library.data, &state->library.data.error};
    card::MemoryLibrary from_file;
    from_file.data_size = card::unknown_size;
    from_file.reader = &reader;
    // The program's verdict on the header.
    card::LibraryFacts facts = card::read_library_facts(from_file);
    if (card::header_verdict(facts.header, facts.header_read, &res) != card::HeaderVerdict::usable)
        return 0;
    unsigned count = facts.count;

    created_count = 0;
    card::OutputFile out;
    enter_scratch();
    card::Conversion outcome = card::convert_graphics(*state, res, count, out, note_created);
    // Memory files never fail a read, and a fresh directory takes every
    // name: only the data or the names can stop the run.
    if (outcome != card::Conversion::done && outcome != card::Conversion::data_ended &&
        outcome != card::Conversion::too_many_duplicates)
        std::abort();
    if (out.fd != -1 || (outcome == card::Conversion::done && created_count != count))
        std::abort();
    // The walk stopped where cardlux did, for the same reason.
    if ((outcome == card::Conversion::data_ended && walked.stop != card::WalkStop::data_ended) ||
        (outcome == card::Conversion::done && (walked.stop != card::WalkStop::none || walked.results.size() != count)))
        std::abort();
    card::MemoryLibrary in_memory;
    in_memory.data = file;
    in_memory.data_size = file_size;
    in_memory.names = names;
    in_memory.names_size = names_size;
    in_memory.has_names = true;
    check_files(in_memory, res, walked);
    // Every file created is whole; then the directory is emptied again.
    for (unsigned i = 0; i < created_count; ++i) {
        struct stat st;
        if (::stat(created_names[i], &st) != 0 || static_cast<std::size_t>(st.st_size) != card::img_file_size(res))
            std::abort();
        if (::unlink(created_names[i]) != 0)
            std::abort();
    }
    leave_scratch();
    return 0;
}

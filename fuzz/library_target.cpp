// Fuzz target: a whole library converted by cardlux's own conversion loop
// (card::convert_graphics, the function the program runs) at low, medium
// or high resolution, with the IMG files written to a scratch directory.
// The old-library converter's record copy is the low-resolution path.
// The same bytes are then walked as a library held in memory (the way
// cardtools and the page read): every graphic cardlux wrote must get the
// same name from the names module's set under the exact rule, as in the
// empty directory, and the same IMG bytes, as far as its stream reached.
//
// Input: byte 0 chooses the resolution (value mod 3: L, M, H); bytes 1 and
// 2 are the length of the names file, little-endian; then the names file
// (cut to what is there), then the data file. Inputs may be longer than
// the reader's 64 KiB buffer.
#include "img_file.h"
#include "library.h"
#include "memory_file.h"
#include "memory_library.h"
#include "names.h"
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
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

// Walks the library in memory and holds each graphic cardlux created
// against the file it wrote, which is read before it is removed.
void check_walk(const card::MemoryLibrary& lib, const card::Resolution& res)
{
    card::LibraryFacts facts = card::read_library_facts(lib);
    card::GraphicWalk walk = card::start_graphic_walk(lib, facts, res);
    static char given[card::max_graphic_count][card::output_name_size];
    card::NameSet set{given, card::max_graphic_count};
    set.rule = card::NameRule::exact;
    std::uint8_t buffer[card::name_record_size] = {};
    static std::uint8_t image[card::max_bitmap_size], ours[card::max_img_file_size], theirs[card::max_img_file_size];
    const std::size_t bitmap = card::bitmap_size(res);
    for (unsigned i = 0; i < created_count; ++i) {
        card::GraphicResult r;
        if (!card::next_graphic(walk, image, r) || r.index != i)
            std::abort();
        // cardlux stops before it creates the file of a graphic whose data
        // ends, so every graphic it wrote was there.
        if (r.status == card::GraphicStatus::data_ended || r.status == card::GraphicStatus::index_outside)
            std::abort();
        std::uint8_t record[card::name_record_size] = {};
        card::take_name_record(buffer, record, card::read_graphic_name(lib, i, record));
        char name[card::output_name_size];
        if (card::choose_free_name(set, reinterpret_cast<const char*>(buffer), name) != card::NameSearch::found ||
            std::strcmp(name, created_names[i]) != 0)
            std::abort();
        std::size_t size = card::build_img_file(image, res, ours);
        if (read_whole(created_names[i], theirs) != size)
            std::abort();
        // Where the stream stops short, cardlux keeps the graphic before's
        // bytes and the walk white: only the rows the stream reached agree.
        std::size_t reached = r.decoded < bitmap ? r.decoded : bitmap;
        std::size_t rows = (reached + res.bytes_per_row - 1) / res.bytes_per_row;
        if (r.status == card::GraphicStatus::fewer_bytes)
            rows = reached / res.bytes_per_row;
        if (std::memcmp(ours, theirs, card::img_header_size + rows * (2u + res.bytes_per_row)) != 0)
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
    std::memset(state->image, 0, sizeof state->image);
    std::memset(state->name_buffer, 0, sizeof state->name_buffer);
    fuzz::attach(state->library.data, 0, file, file_size);
    fuzz::attach(state->library.names, 1, names, names_size);

    // The header tests of the program.
    card::LibraryHeader header;
    card::ReadStatus status = card::read_library_header(state->library, header);
    if (card::test_header(header, status, res) != card::HeaderVerdict::usable)
        return 0;
    unsigned count = card::graphic_count(header);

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
    card::MemoryLibrary in_memory;
    in_memory.data = file;
    in_memory.data_size = file_size;
    in_memory.names = names;
    in_memory.names_size = names_size;
    in_memory.has_names = true;
    check_walk(in_memory, res);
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

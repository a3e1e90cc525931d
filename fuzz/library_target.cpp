// Fuzz target: a whole library converted by cardlux's own conversion loop
// (card::convert_graphics, the function the program runs) at low, medium
// or high resolution, with the IMG files written to a scratch directory.
// The old-library converter's record copy is the low-resolution path.
//
// Input: byte 0 chooses the resolution (value mod 3: L, M, H); bytes 1 and
// 2 are the length of the names file, little-endian; then the names file
// (cut to what is there), then the data file. Inputs may be longer than
// the reader's 64 KiB buffer.
#include "img_file.h"
#include "library.h"
#include "memory_file.h"
#include "run.h"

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

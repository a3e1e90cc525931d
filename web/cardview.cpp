// The page's two entry points into the converter, compiled to WebAssembly
// with the unchanged core. The page puts a library's data file and names
// file into a directory of Emscripten's in-memory file system, changes into
// it and calls these; everything else the person sees is the page's own.
#include "library.h"
#include "run.h"

#include <memory>

extern "C" {

// The resolution flags of the library `base` in the current directory
// when its header is valid, 0 when the header is short or not valid, -1
// when the library cannot be opened.
int cardview_flags(const char* base);

// Runs cardlux on `base` at `letter` (L, M or H) in the current directory,
// as "cardlux base letter" would, and returns its exit status. Its console
// text has gone to standard output, flushed, its IMG files are in the
// current directory, and no file is left open.
int cardview_run(const char* base, const char* letter);

}  // extern "C"

int cardview_flags(const char* base)
{
    auto lib = std::make_unique<card::GraphicsLibrary>();
    if (card::open_library(*lib, &base, 1) != card::OpenResult::opened)
        return -1;
    card::LibraryHeader header;
    bool valid = card::read_library_header(*lib, header) == card::ReadStatus::complete &&
                 card::library_header_valid(header);
    card::input_close(lib->data);
    card::input_close(lib->names);
    return valid ? card::resolution_flags(header) : 0;
}

int cardview_run(const char* base, const char* letter)
{
    auto state = std::make_unique<card::CardluxState>();
    const char* const argv[] = {"cardlux", base, letter, nullptr};
    return card::cardlux_run(*state, 3, argv);
}

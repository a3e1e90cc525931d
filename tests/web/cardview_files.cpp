// The page's module, as the tests run it under Node, adds two entry points
// on Emscripten's in-memory file system, which the page itself has none
// of: the library's verdict and cardlux's run, on files the tests write
// there. The rest of the module is the page's own (web/cardview.cpp).
#include "library.h"
#include "memory_library.h"
#include "run.h"

#include <memory>

#include <emscripten/emscripten.h>

extern "C" {

// The resolution flags of the library `base` in the current directory
// when its header is valid, 0 when the header is short or not valid, -1
// when the library cannot be opened. The header is judged as the page
// and cardlux judge it: the core's facts, read through the walk's view of
// the data file.
EMSCRIPTEN_KEEPALIVE int cardview_flags(const char* base);

// Runs cardlux on `base` at `letter` (L, M or H) in the current directory,
// as "cardlux base letter" would, and returns its exit status. Its console
// text has gone to standard output, flushed, its IMG files are in the
// current directory, and no file is left open.
EMSCRIPTEN_KEEPALIVE int cardview_run(const char* base, const char* letter);

}  // extern "C"

int cardview_flags(const char* base)
{
    auto lib = std::make_unique<card::GraphicsLibrary>();
    if (card::open_library(*lib, &base, 1) != card::OpenResult::opened)
        return -1;
    card::FileReader reader{card::input_fetch, &lib->data, &lib->data.error};
    card::MemoryLibrary view;
    view.data_size = card::unknown_size;
    view.reader = &reader;
    const card::LibraryFacts facts = card::read_library_facts(view);
    card::input_close(lib->data);
    card::input_close(lib->names);
    return facts.valid ? facts.flags : 0;
}

int cardview_run(const char* base, const char* letter)
{
    auto state = std::make_unique<card::CardluxState>();
    const char* const argv[] = {"cardlux", base, letter, nullptr};
    return card::cardlux_run(*state, 3, argv);
}

// Library files for the reader's tests: a data file opened straight, the
// walk's view of it, and a descriptor that no read succeeds on.
#pragma once

#include "fixture.h"
#include "harness.h"
#include "library.h"
#include "memory_library.h"

#include <fcntl.h>
#include <memory>
#include <stdexcept>

// A GraphicsLibrary whose data file holds `data`, opened straight.
struct DataFile {
    harness::TempDir dir;
    std::unique_ptr<card::GraphicsLibrary> lib = std::make_unique<card::GraphicsLibrary>();
    explicit DataFile(const fixture::Bytes& data)
    {
        fixture::write_file(dir / "d.png", data);
        if (card::input_open(lib->data, (dir / "d.png").c_str()) != card::OpenStatus::opened)
            throw std::runtime_error("cannot open the test data file");
    }
    ~DataFile() { card::input_close(lib->data); }
    // The file offset of the next unread byte.
    std::uint64_t position() const { return lib->data.buffer_offset + lib->data.pos; }
};

// The library of an open data file as the walk reads it, through the
// input file's own window, as cardlux does: its size unknown.
struct FileView {
    card::FileReader reader;
    card::MemoryLibrary lib;
    explicit FileView(card::InputFile& in)
    {
        reader = {card::input_fetch, &in, &in.error};
        lib.data_size = card::unknown_size;
        lib.reader = &reader;
    }
    FileView(const FileView&) = delete;
};

// A descriptor on which every read fails (a directory: EISDIR), to stand
// for a file the operating system cannot read.
inline int unreadable_descriptor(const harness::TempDir& dir)
{
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the directory");
    return fd;
}

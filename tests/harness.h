// Running the built programs in fresh temporary directories.
#pragma once

#include "fixture.h"

#include <map>
#include <string>
#include <vector>

namespace harness {

// A fresh empty directory, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct RunResult {
    int status = -1;     // exit status, or -1 when a signal ended the program
                         // (see RunOptions::seconds)
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
};

// The program starts as a shell would start it: SIGPIPE and SIGXFSZ at
// their default dispositions, whatever the test process has.
struct RunOptions {
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (ulimit -f); when -1, 64 MiB, so that
                                // a program that runs away cannot fill the disk
    unsigned closed_fds = 0;    // bit n set: descriptor n (0 to 2) is closed, as by n>&-
    bool stdout_reader_gone = false;  // standard output is a pipe whose reader has closed it
    bool remove_dir = false;    // remove the (empty) directory once the program stands in it
    bool read_only_dir = false; // make the directory read-only (a bind mount in a private mount
                                // namespace; in a user namespace of its own when not root)
    int umask = -1;             // the file mode creation mask, when not -1
    const char* stdout_file = nullptr;  // standard output opened on this file for writing
    unsigned seconds = 60;      // a program still running after this long is ended
    const char* preload = nullptr;  // a library to preload (LD_PRELOAD) into the program
    const char* fault = nullptr;    // CARD_FAULT for that library (see fault_shim.cpp)
};

// In a child about to start a program: preloads `library` into it with
// CARD_FAULT set to `fault` (none when null).
void preload_fault(const char* library, const char* fault);

// Runs `program` with `args` in the directory `dir`. When the environment
// variable CARD_PROGRAM_WRAPPER names a command (by its absolute path),
// that command is run instead, with `program` and `args` as its
// arguments: with tests/card_wine_run.sh the same tests run the Windows
// build under Wine.
RunResult run(const std::string& dir, const std::string& program,
              const std::vector<std::string>& args, RunOptions options = {});

// True when this process may make read-only bind mounts in a namespace of
// its own (root, or a kernel that allows user namespaces), which
// read_only_dir needs.
bool read_only_mounts_work();

// True under CI (CI=true): a test that cannot run there fails instead of
// skipping.
bool in_ci();

// Every entry of `dir` (not recursive): regular files by content; other
// kinds of entry as a marker text ("<link>", "<dir>", "<fifo>", "<other>").
// A FIFO is never opened.
std::map<std::string, fixture::Bytes> entries(const std::string& dir);

using Files = std::map<std::string, fixture::Bytes>;

// What differs between the entries a directory should hold and those it
// holds, file by file: a missing or unexpected entry by name, a file that
// differs by its name, both sizes and the first differing offset with the
// two bytes there. Empty when they are the same.
std::string differences(const Files& expected, const Files& actual);

fixture::Bytes bytes(const std::string& text);

// Writes the library `base` (its .png and .pnm) of `lib` into `dir` and
// returns the directory's entries as they then are.
Files put_library(const TempDir& dir, const fixture::Library& lib, const std::string& base = "GRAPHICS");

// True when `program` is found on PATH.
bool on_path(const std::string& program);

// The absolute path of `program` on PATH, or "" when it is not there.
std::string find_on_path(const std::string& program);

}  // namespace harness

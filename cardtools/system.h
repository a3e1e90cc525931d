// The little cardtools needs to know of its platform beyond the shared
// platform layer: one source file per platform, chosen by the build.
#pragma once

#include <filesystem>
#include <string>

namespace cardtools {

// Makes standard output and standard error carry bytes as written: no
// line ends are added (Windows would make each "\n" "\r\n").
void start_console();

// A path as text in the encoding the command line and the platform
// layer's file calls use (UTF-8 on Linux, the ANSI code page on
// Windows), and back.
std::string native_text(const std::filesystem::path& p);
std::filesystem::path native_path(const std::string& text);

// True when those texts are UTF-8 (always on Linux; on Windows where the
// ANSI code page is UTF-8).
bool text_is_utf8();

// A path as UTF-8, for the outputs that machines read (JSON, XML): on
// Linux its bytes as they are, on Windows its wide name converted.
std::string utf8_text(const std::filesystem::path& p);

// True when standard error is a terminal (the progress bar shows there).
bool stderr_is_terminal();

// True when the program has a console of its own, which closes when it
// ends: started from Explorer (a library dropped on it), not from a shell.
bool console_is_own();

// Shows `prompt` on standard error and waits for a key.
void wait_for_key(const char* prompt);

// True where file names are case-blind and the device names (CON, NUL,
// ...) are taken, as on Windows: names are then always given zip-safe.
bool names_are_case_blind();

// A lock for the threads of run_on_threads.
struct Mutex;
Mutex* make_mutex();
void free_mutex(Mutex* m);
void lock(Mutex* m);
void unlock(Mutex* m);

struct Locked {
    Mutex* m;
    explicit Locked(Mutex* mutex) : m(mutex) { lock(m); }
    ~Locked() { unlock(m); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Runs work(context) on `count` threads at once, this one among them, and
// returns when every one has returned. Threads the system refuses to
// start are left out: fewer run, never none (this one always does).
void run_on_threads(unsigned count, void (*work)(void*), void* context);

}  // namespace cardtools

// The little cardtools needs to know of its platform beyond the shared
// platform layer: one source file per platform, chosen by the build.
#pragma once

namespace cardtools {

// True when standard error is a terminal (the progress bar shows there).
bool stderr_is_terminal();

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

// Runs work(context) on `count` threads at once (on this one when `count`
// is 1) and returns when every one has returned.
void run_on_threads(unsigned count, void (*work)(void*), void* context);

}  // namespace cardtools

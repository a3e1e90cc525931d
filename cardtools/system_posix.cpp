#include "system.h"

#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cardtools {

void start_console() {}

std::string native_text(const std::filesystem::path& p) { return p.generic_string(); }

std::filesystem::path native_path(const std::string& text) { return std::filesystem::path(text); }

bool text_is_utf8() { return true; }

std::string utf8_text(const std::filesystem::path& p) { return p.generic_string(); }

bool stderr_is_terminal() { return ::isatty(2) == 1; }

bool names_are_case_blind() { return false; }

bool console_is_own() { return false; }

void wait_for_key(const char*) {}

struct Mutex {
    std::mutex m;
};
Mutex* make_mutex() { return new Mutex; }
void free_mutex(Mutex* m) { delete m; }
void lock(Mutex* m) { m->m.lock(); }
void unlock(Mutex* m) { m->m.unlock(); }

void run_on_threads(unsigned count, void (*work)(void*), void* context)
{
    if (count <= 1) {
        work(context);
        return;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back(work, context);
    for (auto& t : threads)
        t.join();
}

}  // namespace cardtools

#include "system.h"

#include <mutex>
#include <new>
#include <system_error>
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
    // This thread is one of them. A thread the system cannot start (a
    // process limit, no room for its stack) is left out, and so are the
    // rest: the threads that started share the work.
    std::vector<std::thread> threads;
    try {
        threads.reserve(count > 0 ? count - 1 : 0);
        for (unsigned i = 1; i < count; ++i)
            threads.emplace_back(work, context);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work(context);
    for (auto& t : threads)
        t.join();
}

}  // namespace cardtools

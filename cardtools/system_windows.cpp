#include "system.h"

#include <io.h>
#include <vector>
#include <windows.h>

namespace cardtools {

bool stderr_is_terminal() { return ::_isatty(2) != 0; }

bool names_are_case_blind() { return true; }

struct Mutex {
    CRITICAL_SECTION section;
};
Mutex* make_mutex()
{
    auto* m = new Mutex;
    ::InitializeCriticalSection(&m->section);
    return m;
}
void free_mutex(Mutex* m)
{
    ::DeleteCriticalSection(&m->section);
    delete m;
}
void lock(Mutex* m) { ::EnterCriticalSection(&m->section); }
void unlock(Mutex* m) { ::LeaveCriticalSection(&m->section); }

namespace {

struct Start {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI thread_main(LPVOID start)
{
    auto* s = static_cast<Start*>(start);
    s->work(s->context);
    return 0;
}

}  // namespace

// The compiler's win32 thread model has no std::thread: the threads are
// the system's own.
void run_on_threads(unsigned count, void (*work)(void*), void* context)
{
    Start start{work, context};
    std::vector<HANDLE> threads;
    for (unsigned i = 1; i < count; ++i) {
        HANDLE h = ::CreateThread(nullptr, 0, thread_main, &start, 0, nullptr);
        if (h != nullptr)
            threads.push_back(h);
    }
    work(context);  // this thread is one of them
    for (HANDLE h : threads) {
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
    }
}

}  // namespace cardtools

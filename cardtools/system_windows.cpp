/*
 * The Windows side of system.h: console modes, path text in the ANSI code page or UTF-8, locks and
 * threads, all on the system's own calls. Paths pass through their wide form, and each conversion
 * asks for the length first and then fills a string of that size. run_on_threads shares one Start
 * among its threads and waits for them before it returns.
 */
#include "system.h"

#include <conio.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

namespace cardtools {

void start_console()
{
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

// The path's wide name in the code page `code_page`, '/' between its parts.
static std::string narrow_text(const std::filesystem::path& p, UINT code_page)
{
    std::wstring wide = p.generic_wstring();
    // The conversion calls treat a length of 0 as an error, so an empty path is answered here.
    if (wide.empty())
        return {};
    // The length is passed explicitly, so no ending null is counted or written into the string.
    int n = ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string native_text(const std::filesystem::path& p) { return narrow_text(p, CP_ACP); }

std::filesystem::path native_path(const std::string& text)
{
    if (text.empty())
        return {};
    int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return std::filesystem::path(wide);
}

bool text_is_utf8() { return ::GetACP() == CP_UTF8; }

std::string utf8_text(const std::filesystem::path& p) { return narrow_text(p, CP_UTF8); }

bool stderr_is_terminal() { return ::_isatty(2) != 0; }

bool names_are_case_blind() { return true; }

// A console shared with a shell counts the shell's process too.
bool console_is_own()
{
    DWORD processes[2];
    // Room for two is enough: with more processes the call returns their number, and on failure 0,
    // so 1 comes back only when this process is alone.
    return ::GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_key(const char* prompt)
{
    std::fputs(prompt, stderr);
    // The prompt must be out before _getch blocks.
    std::fflush(stderr);
    ::_getch();
}

// A critical section must not be copied or moved once initialised, so it lives on the heap and is
// handed round by pointer.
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
    // The threads read this through a pointer into this stack frame, so the function must not
    // return before the waits below are done.
    Start start{work, context};
    std::vector<HANDLE> threads;
    // Starts at 1 because the calling thread does a share too: a count of 4 creates three threads.
    for (unsigned i = 1; i < count; ++i) {
        HANDLE h = ::CreateThread(nullptr, 0, thread_main, &start, 0, nullptr);
        if (h != nullptr)
            threads.push_back(h);
    }
    work(context);  // this thread is one of them
    // Waiting for one handle at a time avoids the limit of 64 that a joint wait has.
    for (HANDLE h : threads) {
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
    }
}

}  // namespace cardtools

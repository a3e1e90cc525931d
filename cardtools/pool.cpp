#include "pool.h"

#include "escape.h"
#include "system.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace cardtools {

namespace {

using Clock = std::chrono::steady_clock;

struct Shared {
    const std::vector<LibraryEntry>* entries;
    const Job* job;
    bool progress;
    Clock::time_point start;
    Mutex* mutex = make_mutex();  // guards everything below
    ~Shared() { free_mutex(mutex); }
    std::size_t next_job = 0;    // the next entry a worker takes
    std::size_t next_print = 0;  // the next entry whose report is printed
    std::vector<std::optional<Report>> reports;
    bool printed = false;       // a report has printed something on standard output
    // By entry: its job ran out of memory. Made before the workers start,
    // so that saying so needs no memory.
    std::vector<char> out_of_memory;
    bool failed = false;
    std::atomic<unsigned long> graphics_done{0};
    // When the bar was last drawn, in ticks of the clock since `start`.
    std::atomic<long long> drawn_at{0};
};

// The bar moves at most ten times a second, so that drawing it never
// costs more than the work it shows.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

void draw_progress(Shared& s)
{
    s.drawn_at.store((Clock::now() - s.start).count(), std::memory_order_relaxed);
    constexpr int width = 24;
    std::size_t done = s.next_print, total = s.entries->size();
    int filled = total == 0 ? width : static_cast<int>(done * width / total);
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    char left[32] = "";
    double seconds = std::chrono::duration<double>(Clock::now() - s.start).count();
    if (done > 0 && done < total) {
        long rest = static_cast<long>(seconds / double(done) * double(total - done) + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", rest / 60, rest % 60);
    }
    std::fprintf(stderr, "\r[%s] %zu/%zu libraries, %lu graphics%s\033[K", bar, done, total,
                 s.graphics_done.load(), left);
    std::fflush(stderr);
}

void clear_progress() { std::fputs("\r\033[K", stderr); }

// Prints the reports that are ready, in the entries' order. Called with
// the mutex held.
void print_ready(Shared& s)
{
    bool any = false;
    while (s.next_print < s.reports.size() && s.reports[s.next_print]) {
        Report r = std::move(*s.reports[s.next_print]);
        s.reports[s.next_print].reset();
        ++s.next_print;
        any = true;
        if (r.failed)
            s.failed = true;
        if (s.out_of_memory[s.next_print - 1] != 0) {
            if (s.progress)
                clear_progress();
            // Its path as messages show it, when there is memory for that
            // by now; else the line goes without it.
            try {
                std::string shown = shown_text((*s.entries)[s.next_print - 1].shown);
                std::fprintf(stderr, "cardtools: %s: out of memory\n", shown.c_str());
            } catch (const std::bad_alloc&) {
                std::fputs("cardtools: out of memory\n", stderr);
            }
            std::fflush(stderr);
        }
        if (r.skipped)
            continue;
        if (s.progress && (!r.err.empty() || !r.out.empty()))
            clear_progress();
        if (!r.err.empty()) {
            std::fputs(r.err.c_str(), stderr);
            std::fflush(stderr);
        }
        if (!r.out.empty()) {
            // Joined as they come; the last text follows in run_entries.
            std::fputs(s.printed ? s.job->join.between : s.job->join.first, stdout);
            std::fputs(r.out.c_str(), stdout);
            s.printed = true;
            if (s.progress)
                std::fflush(stdout);
        }
    }
    if (any && s.progress)
        draw_progress(s);
}

}  // namespace

void count_graphic(Worker& w)
{
    if (w.graphics_done != nullptr)
        w.graphics_done->fetch_add(1, std::memory_order_relaxed);
    if (w.graphic_counted != nullptr)
        w.graphic_counted(w.progress_context);
}

namespace {

// After each graphic a worker finishes: the bar shows the graphics done
// within a large library too, not only when a library ends.
void graphic_counted(void* context)
{
    Shared& s = *static_cast<Shared*>(context);
    Clock::duration since = Clock::now() - s.start;
    if (since - Clock::duration(s.drawn_at.load(std::memory_order_relaxed)) < redraw_interval)
        return;
    Locked hold(s.mutex);
    draw_progress(s);
}

// One worker: takes entries from the queue until it is empty. Its buffers
// serve every library it takes.
void work(void* context)
{
    Shared& s = *static_cast<Shared*>(context);
    std::unique_ptr<Worker> worker;
    try {
        worker = std::make_unique<Worker>();
    } catch (const std::bad_alloc&) {
        return;  // no room for one more worker: the others take the work
    }
    worker->graphics_done = &s.graphics_done;
    if (s.progress) {
        worker->graphic_counted = graphic_counted;
        worker->progress_context = &s;
    }
    for (;;) {
        std::size_t i;
        {
            Locked hold(s.mutex);
            if (s.next_job >= s.entries->size())
                return;
            i = s.next_job++;
        }
        Report r;
        try {
            r = s.job->run((*s.entries)[i], s.job->options, *worker);
        } catch (const std::bad_alloc&) {
            // Whatever the job had made is whole or removed by now: no
            // file is open across an allocation. What it had to say is
            // dropped for the one line that needs no memory.
            r = Report{};
            r.failed = true;
            s.out_of_memory[i] = 1;
        }
        Locked hold(s.mutex);
        s.reports[i] = std::move(r);
        print_ready(s);
    }
}

// Runs `job` on every entry; returns whether any job failed.
bool run_entries(const std::vector<LibraryEntry>& entries, const Job& job, unsigned workers, bool progress)
{
    Shared s{};
    s.entries = &entries;
    s.job = &job;
    s.progress = progress;
    s.start = Clock::now();
    s.reports.resize(entries.size());
    s.out_of_memory.resize(entries.size());
    if (workers == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        workers = cores == 0 ? 1 : cores;
    }
    unsigned count = workers < max_jobs ? workers : max_jobs;
    if (count > entries.size())
        count = entries.empty() ? 1 : static_cast<unsigned>(entries.size());
    if (progress)
        draw_progress(s);
    run_on_threads(count, work, &s);
    if (progress)
        clear_progress();
    if (s.next_print < entries.size()) {
        // Not one worker could be made.
        std::fputs("cardtools: out of memory\n", stderr);
        s.failed = true;
    }
    std::fputs(s.printed ? job.join.last : job.join.none, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("cardtools: standard output: cannot write\n", stderr);
        s.failed = true;
    }
    return s.failed;
}

}  // namespace

bool run_all(const RunOptions& run, const Job& job)
{
    try {
        Collection found = collect_libraries(run.paths, run.rule);
        return run_entries(found.libraries, job, run.jobs, !run.quiet && stderr_is_terminal());
    } catch (const std::bad_alloc&) {
        std::fputs("cardtools: out of memory\n", stderr);
        return true;
    }
}

}  // namespace cardtools

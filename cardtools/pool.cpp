#include "pool.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace cardtools {

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<Report>> reports;
    std::size_t next = 0;  // the next entry a worker takes
    std::atomic<unsigned long> graphics_done{0};
};

using Clock = std::chrono::steady_clock;

void draw_progress(std::size_t done, std::size_t total, unsigned long graphics, Clock::time_point start)
{
    constexpr int width = 24;
    int filled = total == 0 ? width : static_cast<int>(done * width / total);
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    char left[32] = "";
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (done > 0 && done < total) {
        long rest = static_cast<long>(seconds / double(done) * double(total - done) + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", rest / 60, rest % 60);
    }
    std::fprintf(stderr, "\r[%s] %zu/%zu libraries, %lu graphics%s\033[K", bar, done, total, graphics, left);
    std::fflush(stderr);
}

void clear_progress()
{
    std::fputs("\r\033[K", stderr);
}

}  // namespace

bool run_all(const std::vector<LibraryEntry>& entries, const Options& options, bool progress)
{
    Shared shared;
    shared.reports.resize(entries.size());
    unsigned count = options.jobs;
    if (count > entries.size())
        count = static_cast<unsigned>(entries.size() == 0 ? 1 : entries.size());

    auto work = [&]() {
        auto worker = std::make_unique<Worker>();
        worker->graphics_done = &shared.graphics_done;
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                if (shared.next >= entries.size())
                    return;
                i = shared.next++;
            }
            Report r = run_job(entries[i], options, *worker);
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                shared.reports[i] = std::move(r);
            }
            shared.ready.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back(work);

    bool failed = false;
    std::vector<std::string> json_objects;
    Clock::time_point start = Clock::now();
    std::size_t printed = 0;
    while (printed < entries.size()) {
        Report r;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            while (!shared.reports[printed]) {
                if (progress) {
                    lock.unlock();
                    draw_progress(printed, entries.size(), shared.graphics_done.load(), start);
                    lock.lock();
                }
                shared.ready.wait_for(lock, std::chrono::milliseconds(200));
            }
            r = std::move(*shared.reports[printed]);
            shared.reports[printed].reset();
        }
        ++printed;
        if (r.failed)
            failed = true;
        if (r.skipped)
            continue;
        if (progress && (!r.err.empty() || (!r.out.empty() && !options.json)))
            clear_progress();
        if (!r.err.empty()) {
            std::fputs(r.err.c_str(), stderr);
            std::fflush(stderr);
        }
        if (options.json && options.command == Command::list) {
            if (!r.out.empty())
                json_objects.push_back(r.out);
        } else if (!r.out.empty()) {
            std::fputs(r.out.c_str(), stdout);
        }
        if (progress)
            draw_progress(printed, entries.size(), shared.graphics_done.load(), start);
    }
    for (auto& t : threads)
        t.join();
    if (progress)
        clear_progress();
    if (options.json && options.command == Command::list)
        std::fputs(json_array(json_objects).c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("cardtools: standard output: cannot write\n", stderr);
        failed = true;
    }
    return failed;
}

}  // namespace cardtools

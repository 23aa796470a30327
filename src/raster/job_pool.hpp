#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::raster {

// A fixed set of threads for a frame's parallel loops that sleep between frames: a worker
// done with a loop watches a moment for the next (a frame's loops follow each other within
// microseconds), then blocks on a condition variable and costs nothing. The thread
// that runs a loop takes jobs too, so a pool of `lanes` lanes starts lanes - 1 threads.
// Loops from several threads take turns; a loop started from inside a job runs there.
class JobPool {
public:
    explicit JobPool(std::size_t lanes);
    ~JobPool();  // joins every thread
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    std::size_t lanes() const { return threads_.size() + 1; }

    // Runs job(k) for every k in [0, count), `grain` consecutive jobs at a time: each lane
    // takes the next share once it is done with one. Returns when every job has finished.
    // A loop of one share runs on the calling thread and wakes nobody.
    template <typename Job>
    void run(std::size_t count, std::size_t grain, const Job& job) {
        run_erased(count, grain, [](const void* context, std::size_t k) { (*static_cast<const Job*>(context))(k); }, &job);
    }

private:
    using Call = void (*)(const void*, std::size_t);
    struct Loop;

    void run_erased(std::size_t count, std::size_t grain, Call call, const void* context);
    void work();

    std::mutex turn_;  // one loop at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    Loop* loop_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};  // written under mutex_, watched without it
    std::atomic<std::size_t> inside_{0};        // workers in the running loop, likewise
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs job(k) for every k in [0, count) on `pool`, or on this thread without one.
template <typename Job>
void run_jobs(JobPool* pool, std::size_t count, std::size_t grain, const Job& job) {
    if (pool != nullptr) {
        pool->run(count, grain, job);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) job(k);
}

}  // namespace tv::raster

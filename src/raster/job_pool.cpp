#include "raster/job_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

namespace tv::raster {

namespace {
// The pool whose loop this thread is running jobs of, if any.
thread_local const JobPool* running_in = nullptr;

// How long a thread watches for what it waits for before it blocks: about the gap
// between two loops of one frame, far below the gap between frames.
constexpr auto kWatch = std::chrono::microseconds(50);

// Polls `done` (no system call) until it holds or the watch is over.
template <typename Done>
bool watch_for(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}
}  // namespace

struct JobPool::Loop {
    std::size_t count = 0;
    std::size_t grain = 1;
    Call call = nullptr;
    const void* context = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // the first job that threw; written once, by whoever set `failed`

    void take_shares() {
        for (;;) {
            const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
            if (begin >= count) return;
            const std::size_t end = std::min(count, begin + grain);
            try {
                for (std::size_t k = begin; k < end && !failed.load(std::memory_order_relaxed); ++k) call(context, k);
            } catch (...) {
                if (!failed.exchange(true)) error = std::current_exception();
                next.store(count, std::memory_order_relaxed);
                return;
            }
        }
    }
};

JobPool::JobPool(std::size_t lanes) {
    const std::size_t workers = std::max<std::size_t>(lanes, 1) - 1;
    threads_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void JobPool::work() {
    running_in = this;
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (loop_ != nullptr && generation_.load() != seen); });
        if (stopping_) return;
        seen = generation_.load();
        Loop& loop = *loop_;
        inside_.fetch_add(1);
        lock.unlock();
        loop.take_shares();
        if (inside_.fetch_sub(1) == 1) {
            // The caller may have begun to wait; telling it under the mutex loses no wake.
            lock.lock();
            left_.notify_one();
            lock.unlock();
        }
        (void)watch_for([&] { return generation_.load(std::memory_order_relaxed) != seen; });
        lock.lock();
    }
}

void JobPool::run_erased(std::size_t count, std::size_t grain, Call call, const void* context) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t shares = count / grain + (count % grain != 0 ? 1 : 0);
    if (shares <= 1 || threads_.empty() || running_in == this) {
        for (std::size_t k = 0; k < count; ++k) call(context, k);
        return;
    }
    const std::lock_guard turn(turn_);
    Loop loop;
    loop.count = count;
    loop.grain = grain;
    loop.call = call;
    loop.context = context;
    {
        const std::lock_guard lock(mutex_);
        loop_ = &loop;
        generation_.fetch_add(1);
    }
    const std::size_t helpers = std::min(shares - 1, threads_.size());
    if (helpers == threads_.size()) {
        wake_.notify_all();
    } else {
        for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    }
    const JobPool* const outer = running_in;
    running_in = this;
    loop.take_shares();
    running_in = outer;
    {
        // Every share is taken; the loop ends once the workers still in it are done.
        std::unique_lock lock(mutex_);
        loop_ = nullptr;
        if (inside_.load() != 0) {
            lock.unlock();
            if (!watch_for([&] { return inside_.load(std::memory_order_acquire) == 0; })) {
                lock.lock();
                left_.wait(lock, [&] { return inside_.load() == 0; });
            }
        }
    }
    if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace tv::raster

#include "raster/job_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

namespace tv::raster {

namespace {
// The pool whose loop this thread is running jobs of, if any.
thread_local const JobPool* running_in = nullptr;
}  // namespace

struct JobPool::Loop {
    std::size_t count = 0;
    std::size_t grain = 1;
    Call call = nullptr;
    const void* context = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // the first job that threw; written once, by whoever set `failed`
    std::size_t inside = 0;    // workers in the loop, under mutex_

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
        wake_.wait(lock, [&] { return stopping_ || (loop_ != nullptr && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        Loop& loop = *loop_;
        ++loop.inside;
        lock.unlock();
        loop.take_shares();
        lock.lock();
        if (--loop.inside == 0) left_.notify_one();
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
        ++generation_;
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
        left_.wait(lock, [&] { return loop.inside == 0; });
    }
    if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace tv::raster

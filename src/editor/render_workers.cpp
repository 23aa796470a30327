/*
 * Shares one thread pool among the process's editors, started on first request and ended on demand
 * once nobody else holds it.
 */
#include "editor/render_workers.hpp"

#include <sched.h>

#include <algorithm>
#include <mutex>

namespace tv::editor {

namespace {

constexpr std::size_t max_lanes = 4;  // a changed control takes a fraction of a millisecond

std::mutex pool_mutex;
std::shared_ptr<raster::JobPool> pool;

}  // namespace

std::size_t render_worker_lanes() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 1, max_lanes);
}

std::shared_ptr<raster::JobPool> hold_render_workers() {
    const std::lock_guard lock(pool_mutex);
    if (!pool) pool = std::make_shared<raster::JobPool>(render_worker_lanes());
    return pool;
}

bool finish_render_workers() {
    std::shared_ptr<raster::JobPool> ending;
    {
        const std::lock_guard lock(pool_mutex);
        // The pointer kept here counts as one owner, so a higher count means an editor remains.
        if (pool && pool.use_count() > 1) return false;
        ending = std::move(pool);
    }
    // Outside the lock, so joining does not block other callers.
    ending.reset();  // joins
    return true;
}

}  // namespace tv::editor

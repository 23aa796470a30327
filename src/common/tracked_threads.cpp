/*
 * Runs helper threads whose handles stay in one mutex-guarded list until they are joined. A thread
 * marks its own entry done once its body ends, and the next start or join call reaps marked
 * entries. The join call sleeps on a condition variable until all are done or the limit passes.
 */
#include "common/tracked_threads.hpp"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tv {

namespace {

struct Tracked {
    std::thread thread;
    bool done = false;
};

struct Registry {
    std::mutex m;
    std::condition_variable ended;
    std::list<Tracked> threads;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives static destructors that might still join
    return *r;
}

// Joins the entries whose body has returned; the registry's lock is held.
void reap_done(Registry& r) {
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        if (it->done) {
            // Joining under the lock cannot deadlock: the thread set `done` while holding it and
            // does not take it again.
            if (it->thread.joinable()) it->thread.join();
            it = r.threads.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

bool start_tracked_thread(std::function<void()> body) {
    Registry& r = registry();
    // Held until the handle is stored, so even a body that returns at once cannot mark its entry
    // done before then.
    std::lock_guard lock(r.m);
    reap_done(r);
    r.threads.emplace_back();
    // List nodes keep their address while others come and go, so the thread can hold this pointer.
    Tracked* entry = &r.threads.back();
    try {
        entry->thread = std::thread([entry, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                // A failing helper ends only itself.
            }
            Registry& reg = registry();
            std::lock_guard done_lock(reg.m);
            entry->done = true;
            reg.ended.notify_all();
        });
    } catch (const std::system_error&) {
        r.threads.pop_back();
        return false;
    }
    return true;
}

bool join_tracked_threads(std::chrono::milliseconds limit) {
    Registry& r = registry();
    std::unique_lock lock(r.m);
    r.ended.wait_for(lock, limit, [&] {
        for (const Tracked& t : r.threads) {
            if (!t.done) return false;
        }
        return true;
    });
    reap_done(r);
    return r.threads.empty();
}

}  // namespace tv

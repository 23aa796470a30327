#pragma once

#include <cstddef>
#include <mutex>

namespace tv::plugin {

// The plug-in's locks. The host's audio thread may only try them; each thread
// counts how often it took one with waiting, so tests can show the audio path
// never did.
class PluginMutex {
public:
    void lock() {
        ++waiting_locks_;
        m_.lock();
    }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }

    // Locks taken with waiting by the calling thread, over all plug-in locks.
    static std::size_t waiting_locks_on_this_thread() { return waiting_locks_; }

private:
    std::mutex m_;
    static inline thread_local std::size_t waiting_locks_ = 0;
};

}  // namespace tv::plugin

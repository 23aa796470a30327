#pragma once

// Real-time scheduling for the audio callback thread. The identity query runs
// on the thread to be promoted; promotion and demotion run on another thread
// (the output worker), so the audio thread never talks to D-Bus.

#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace tv::audio {

struct ThreadIdentity {
    std::int32_t pid = 0;
    std::int64_t tid = 0;  // kernel thread id
    pthread_t handle{};
    std::int32_t policy = 0;  // scheduling policy before promotion
};

// The calling thread's identity; none when its scheduling parameters can't be
// read. Allocation-free, safe on the audio thread.
std::optional<ThreadIdentity> current_thread_identity();

struct PromotionHandle {
    ThreadIdentity thread;
};

class RealtimePromoter {
public:
    virtual ~RealtimePromoter() = default;
    virtual Result<PromotionHandle, std::string> promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
                                                         std::uint32_t sample_rate) = 0;
    // Puts the thread back on the policy its identity recorded.
    virtual Result<void, std::string> demote(const PromotionHandle& handle) = 0;
};

// Asks org.freedesktop.RealtimeKit1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set) for SCHED_RR. The priority is the service's MaxRealtimePriority
// capped at 10; RLIMIT_RTTIME is lowered to the service's RTTimeUSecMax, which
// the service insists on. One promotion waits at most one second for all of
// its replies together.
// Demotion needs no service: a thread may always lower its own scheduling.
RealtimePromoter& realtimekit_promoter();

}  // namespace tv::audio

/*
 * Supervises a playing stream from outside its callback thread. It polls the request's slot until
 * the callback thread has published something, records the verdict in the shared state, and may
 * have that thread promoted to real-time scheduling. It then blocks until stopped, and a granted
 * promotion is released before it returns.
 */
#include "audio/session/audio_control_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tv::audio {

namespace {

constexpr auto kStep = std::chrono::milliseconds(10);
constexpr std::uint32_t kMinPromotionRate = 8000;

void report(const std::shared_ptr<OutputStreamState>& state, std::string text) {
    print_audio_core_line(text);
    state->record_audio_error(std::move(text));
}

}  // namespace

void print_audio_core_line(std::string_view text) {
    std::string line = "audio-core: ";
    line.append(text);
    line.push_back('\n');
    // One write, so lines of several threads don't interleave.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void audio_control_loop(Receiver<StopMessage>& stop, std::optional<RealtimeRequest> request,
                        const std::shared_ptr<OutputStreamState>& state, RealtimePromoter& promoter) {
    // Without a slot there is nothing to poll, so only the stop is awaited.
    if (!request || !request->slot) {
        (void)stop.recv();
        return;
    }
    CallbackThreadSlot::Content published;
    for (;;) {
        // Anything but a timeout ends the loop, so a stop is noticed within the wait even if the
        // callback never publishes.
        if (stop.wait_for(kStep).status != RecvStatus::Timeout) return;
        published = request->slot->take();
        if (published.tag != CallbackThreadSlot::Empty) break;
    }
    if (published.tag == CallbackThreadSlot::NoPlaybackClock) {
        // Returns without waiting for a stop, and the stream is never marked running.
        state->set_status(kStreamNoPlaybackClock);
        return;
    }
    state->mark_running_if_starting();
    if (published.tag == CallbackThreadSlot::IdentityPresent && request->promote) {
        const std::uint32_t rate = std::max(request->sample_rate, kMinPromotionRate);
        auto handle = promoter.promote(published.identity, request->buffer_frames, rate);
        if (handle) {
            (void)stop.recv();
            // The handle must be given back here, as nothing else holds it.
            if (auto demoted = promoter.demote(*handle); !demoted) {
                report(state, "could not release realtime audio scheduling: " + demoted.error());
            }
            return;
        }
        // Failure is only reported, and the stream plays on with ordinary scheduling.
        report(state, "realtime audio scheduling unavailable: " + handle.error());
    }
    (void)stop.recv();
}

}  // namespace tv::audio

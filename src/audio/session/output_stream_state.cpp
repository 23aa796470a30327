/*
 * Keeps the latest error text under a mutex and turns the status byte into the user's sentence;
 * the two are independent, so recording a text leaves the status as it was.
 */
#include "audio/session/output_stream_state.hpp"

namespace tv::audio {

std::optional<std::string> OutputStreamState::last_audio_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

void OutputStreamState::record_audio_error(std::string text) {
    std::lock_guard lock(error_mutex_);
    last_error_ = std::move(text);
}

std::optional<std::string> stream_error_text(const OutputStreamState& state) {
    switch (state.status()) {
        case kStreamRunning:
        case kStreamStarting: return std::nullopt;
        case kStreamDeviceGone: return "audio output device is no longer available";
        case kStreamError: return "audio output backend reported a stream error";
        case kStreamNoPlaybackClock: return "audio output device is consuming samples without a playback clock";
        // set_status takes any byte, so a code outside the enum can reach this.
        default: return "audio output stream reported an unknown error";
    }
}

}  // namespace tv::audio

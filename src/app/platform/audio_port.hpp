#pragma once

#include "app/platform/redraw_notifier.hpp"
#include "app/storage/stored_settings.hpp"
#include "common/result.hpp"
#include "engine/modules/cabinet_impulse.hpp"
#include "engine/live/audio_error.hpp"
#include "engine/live/looper_control.hpp"
#include "engine/live/tuner_reading.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/rigs/rack_state.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv::app {

// What the app asks of the live audio layer. The desktop program plugs the real device
// layer in through an adapter; the app never includes it, and tests run a fake.

// Why a session did not start.
using engine::AudioError;

// The tuner's reading, as the audio side's analysis makes it.
using engine::TunerReading;
// The looper's control block: the audio session's looper reads this very block.
using engine::LooperCommand;
using engine::LooperControl;
using engine::LooperState;

// The live flags the renderer reads: the window thread stores, the audio thread loads.
struct LiveControls {
    std::shared_ptr<std::atomic<bool>> bypass = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> riff_playing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> riff_index = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<LooperControl> looper = std::make_shared<LooperControl>();
};

// Everything a session starts from.
struct SessionRequest {
    StoredAudio config;
    engine::RackState rack;
    std::optional<engine::SharedImpulse> impulse;
    std::uint64_t generation = 0;
    RedrawNotifier wake;
    LiveControls controls;
};

// The outcome of a finished take.
struct RecorderReport {
    struct Saved {
        std::filesystem::path path;
        // Frames the recorder fell behind on and never wrote.
        std::uint64_t dropped_frames = 0;
    };
    struct Failed {
        std::string text;
    };
    std::variant<Saved, Failed> outcome;
};

// What starting or stopping a take gave.
struct TakeStarted {
    std::filesystem::path path;
};
struct TakeStopped {};
using TakeToggle = std::variant<TakeStarted, TakeStopped, std::string>;  // the string: an error text

// The session's own delay from the guitar to the ear, in frames, as its audio
// thread last measured it: the input's wait in the capture ring beyond a block,
// what the output device held before the block, and the block.
struct HeardDelay {
    std::uint32_t capture_surplus = 0;
    std::uint32_t output_queue = 0;
    std::uint32_t block = 0;
    std::uint32_t whole() const { return capture_surplus + output_queue + block; }
    bool operator==(const HeardDelay&) const = default;
};

// A running session; destroying it stops it (output, capture, then the recorder).
class LiveSession {
public:
    virtual ~LiveSession() = default;
    virtual void post_rack(const engine::RackState& rack) = 0;
    virtual void post_cabinet_ir(const engine::SharedImpulse& impulse) = 0;
    // The recorder's final report, once.
    virtual std::optional<RecorderReport> poll_status() = 0;
    // Starts a take in the folder, or stops the running one.
    virtual TakeToggle toggle_take(const std::filesystem::path& folder) = 0;
    virtual bool recording() const = 0;
    virtual std::uint64_t recorded_frames() const = 0;

    virtual std::uint32_t actual_rate() const = 0;
    virtual std::uint32_t actual_frames() const = 0;
    virtual std::string output_device() const = 0;
    virtual bool input_unavailable() const = 0;
    // Why the chosen input did not open while the output runs; none otherwise.
    virtual std::optional<AudioError> input_error() const { return std::nullopt; }
    virtual std::shared_ptr<const engine::ChainMeters> meters() const = 0;
    // None until the audio thread has measured it.
    virtual std::optional<HeardDelay> heard_delay() const { return std::nullopt; }
    // The output stream's trouble as text, or none while it runs well.
    virtual std::optional<std::string> stream_error_text() const = 0;
    // The last error the audio layer recorded, taken once.
    virtual std::optional<std::string> take_last_audio_error() = 0;
    // The session's own copies of the live flags.
    virtual void store_bypass(bool on) = 0;
    virtual void store_riff_index(std::uint8_t riff) = 0;
};

// The single answer of an audio settings apply: the session now running (new or the
// restored old one) and none or the failure text.
struct SettingsApplyResult {
    std::unique_ptr<LiveSession> session;
    std::optional<std::string> message;
};

// An apply running off the window thread.
class SettingsApplyJob {
public:
    virtual ~SettingsApplyJob() = default;
    // The result once it has arrived; a worker that ended without one answers with
    // "The audio settings worker stopped.".
    virtual std::optional<SettingsApplyResult> poll() = 0;
};

struct AudioDeviceLists {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    bool operator==(const AudioDeviceLists&) const = default;
};

class AudioPort {
public:
    virtual ~AudioPort() = default;
    virtual tv::Result<std::unique_ptr<LiveSession>, AudioError> start_session(const SessionRequest& request) = 0;
    // Takes the current session (it may be null) and applies the request on a worker;
    // the system error's text when the worker cannot start (the session comes back).
    virtual tv::Result<std::unique_ptr<SettingsApplyJob>, std::string> spawn_settings_worker(
        std::unique_ptr<LiveSession>& current, const SessionRequest& request) = 0;
    // May run on any thread.
    virtual tv::Result<AudioDeviceLists, std::string> list_devices() = 0;
    virtual void set_tuner_sample_rate(std::uint32_t rate) = 0;
    // Once a frame: the tuner's analysis, at the rate given, takes in what the session's
    // tuner tap collected (nothing without a session) and answers its reading; none
    // without a steady note.
    virtual std::optional<TunerReading> hear_tuner(LiveSession* session, std::uint32_t rate) = 0;
    // Whether opening the devices and listing them can take long enough to hold up the
    // window (a real sound system): at start-up such a port is started and listed on
    // threads of their own, after the first frame has been laid out.
    virtual bool starts_in_background() const { return false; }
};

}  // namespace tv::app

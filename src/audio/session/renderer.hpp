#pragma once

#include "audio/session/capture.hpp"
#include "audio/session/handover_slot.hpp"
#include "audio/session/input_backlog.hpp"
#include "audio/session/live_delay.hpp"
#include "audio/session/looper.hpp"
#include "audio/session/recorder.hpp"
#include "audio/session/spsc_ring.hpp"
#include "engine/rigs/demo_riff.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/rigs/rack_state.hpp"
#include "fx/cabinet/convolver.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace tv::audio {

// A prepared cabinet convolver on its way to the audio thread; it comes back
// holding the convolver it replaced (or nothing) so that one is freed by the
// publisher.
struct ImpulseHolder {
    std::unique_ptr<fx::Convolver> convolver;
};

using RackMailbox = HandoverSlot<engine::RackState>;
using ImpulseMailbox = HandoverSlot<ImpulseHolder>;

// Wakes the window's event loop so the meters are redrawn. Called on the audio
// thread: it must only signal, never lock, allocate or wait.
using WakeWindow = std::shared_ptr<const std::function<void()>>;

// How the captured input kept up, published by the audio thread after every
// block: frames the input did not supply in time (played as silence, or as
// its last samples again when the ring ran short), and frames it skipped to
// cut a backlog.
struct InputFlowCounters {
    std::atomic<std::uint64_t> starved_frames{0};
    std::atomic<std::uint64_t> skipped_frames{0};
    // Of the starved frames, those of blocks that found no input at all.
    std::atomic<std::uint64_t> empty_pull_frames{0};
    // Blocks that found the ring (nearly) empty: a delivery held up past a whole pull.
    std::atomic<std::uint64_t> held_up_pulls{0};
    // Samples waiting in the capture ring when the last block was pulled.
    std::atomic<std::uint64_t> waiting_frames{0};
    // Blocks rendered when the output device held less than a block after the
    // write before: the output thread came so late that the server ran dry.
    std::atomic<std::uint64_t> output_dry_writes{0};
    // The delay's parts over the last quarter second (DelayMeter::pack; 0: none yet).
    std::atomic<std::uint64_t> delay_word{0};
};

// Everything the renderer is built from; assembled by the audio session.
struct RendererStartPackage {
    engine::RackState rack;
    engine::SharedImpulse impulse;  // a loaded cabinet response, or null
    RackMailbox::Consumer rack_mailbox;
    ImpulseMailbox::Consumer impulse_mailbox;
    SpscConsumer<float> capture;
    SpscProducer<float> tuner_tap;
    std::shared_ptr<const std::atomic<bool>> bypass;
    std::shared_ptr<const std::atomic<bool>> riff_playing;
    std::shared_ptr<const std::atomic<std::uint8_t>> riff_index;
    std::shared_ptr<LooperControl> looper_control;
    RecorderFeed recorder;
    WakeWindow wake_window;  // may be null
    std::shared_ptr<InputFlowCounters> input_flow;  // may be null
    // Frames the output device holds unheard, published by the stream after
    // each write (-1: unknown); may be null.
    std::shared_ptr<const std::atomic<std::int64_t>> output_queued;
    // The output stream's xrun count (an underrun restarts it); may be null.
    std::shared_ptr<const std::atomic<std::uint64_t>> output_xruns;
    std::shared_ptr<const InputArrival> input_arrival;  // stamped by the capture; may be null
    // A chain already prepared from `rack` at `prepared_rate`, built while an
    // earlier session still played; used when the stream runs at that rate.
    std::unique_ptr<engine::PreparedChain> prepared_chain;
    std::uint32_t prepared_rate = 0;
};

// The meter values that decide whether the window needs a redraw.
struct RedrawMeters {
    float input_db = -60.0f;
    float output_db = -60.0f;
    float peak_db = -60.0f;
    float gain_reduction_db = 0.0f;
    bool clip = false;
};

// Wakes the window about every 33 ms while the meters move (in 0.5 dB steps)
// and about every 250 ms while they stand still. Silence that has stood still for
// a few of those wakes (the tuner and the live figures have settled on it) wakes
// nothing more until a meter moves.
class RedrawThrottle {
public:
    static constexpr std::uint32_t silent_wakes_before_rest = 4;

    explicit RedrawThrottle(std::uint32_t sample_rate);

    bool due(const RedrawMeters& meters, std::uint32_t frames);

    std::uint32_t changed_interval() const { return changed_interval_; }
    std::uint32_t unchanged_interval() const { return unchanged_interval_; }
    std::uint32_t counter() const { return counter_; }
    bool resting() const { return still_silent_wakes_ >= silent_wakes_before_rest; }

private:
    std::array<std::int32_t, 5> last_{};
    std::uint32_t still_silent_wakes_ = 0;
    std::uint32_t changed_interval_ = 1;
    std::uint32_t unchanged_interval_ = 1;
    std::uint32_t counter_ = 0;
    bool has_last_ = false;
};

// The per-block engine of the output callback: rack and impulse hand-over,
// captured guitar or demo riff, tuner tap, chain with the looper as its tap,
// recorder feed and redraw wake-ups. Built off the audio thread (the looper
// alone takes about 35 MB); rendering never allocates, frees, locks or waits.
class AudioRenderer {
public:
    static constexpr std::size_t kMaxChunk = 1024;

    AudioRenderer(std::uint32_t sample_rate, RendererStartPackage package);
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    // Fills min(left, right) frames of both buffers and zeroes the rest of the
    // longer one.
    void render(std::span<float> left, std::span<float> right);

    std::shared_ptr<const engine::ChainMeters> meters() const { return meters_; }
    const engine::PreparedChain& chain() const { return *chain_; }
    const Looper& looper() const { return looper_; }
    const RedrawThrottle& redraw_throttle() const { return redraw_throttle_; }
    const InputBacklog& input_backlog() const { return backlog_; }

private:
    void take_racks();
    void take_impulses();
    void render_chunk(std::span<float> left, std::span<float> right, bool riff_playing, std::uint8_t riff_index);
    std::uint64_t input_age(std::uint64_t block) const;

    std::unique_ptr<engine::PreparedChain> chain_;
    std::shared_ptr<const engine::ChainMeters> meters_;  // held so the audio thread never counts references
    std::array<float, kMaxChunk> input_scratch_{};
    engine::LiveRiff riff_;
    Looper looper_;
    RackMailbox::Consumer rack_mailbox_;
    ImpulseMailbox::Consumer impulse_mailbox_;
    SpscConsumer<float> capture_;
    InputBacklog backlog_;
    DelayMeter delay_meter_;
    SpscProducer<float> tuner_tap_;
    std::shared_ptr<const std::atomic<bool>> bypass_;
    std::shared_ptr<const std::atomic<bool>> riff_playing_;
    std::shared_ptr<const std::atomic<std::uint8_t>> riff_index_;
    RecorderFeed recorder_;
    WakeWindow wake_window_;
    std::shared_ptr<InputFlowCounters> input_flow_;
    std::shared_ptr<const std::atomic<std::int64_t>> output_queued_;
    std::shared_ptr<const std::atomic<std::uint64_t>> output_xruns_;
    std::uint64_t output_xruns_seen_ = 0;
    std::shared_ptr<const InputArrival> input_arrival_;
    std::uint32_t sample_rate_;
    RedrawThrottle redraw_throttle_;
};

// The output callback's entry: renders one device chunk into planar buffers.
inline void render_output_block(AudioRenderer& renderer, std::span<float> left, std::span<float> right) {
    renderer.render(left, right);
}

}  // namespace tv::audio

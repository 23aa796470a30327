#include "audio/session/renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace tv::audio {
namespace {

// 2·v rounded half away from zero, saturated; NaN reads 0. One step is 0.5 dB.
std::int32_t half_db_steps(float v) {
    const double q = std::round(2.0 * static_cast<double>(v));
    if (std::isnan(q)) return 0;
    if (q >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (q <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(q);
}

// Every level at the meters' floor, nothing held back, no clip.
bool is_silence(const std::array<std::int32_t, 5>& steps) {
    constexpr std::int32_t floor = -120;  // -60 dB
    return steps[0] <= floor && steps[1] <= floor && steps[2] <= floor && steps[3] == 0 && steps[4] == 0;
}

bool load_flag(const std::shared_ptr<const std::atomic<bool>>& flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

}  // namespace

RedrawThrottle::RedrawThrottle(std::uint32_t sample_rate) {
    const std::uint32_t k = sample_rate / 1000;
    changed_interval_ = std::max<std::uint32_t>(33 * k, 1);
    unchanged_interval_ = std::max(250 * k, changed_interval_);
}

bool RedrawThrottle::due(const RedrawMeters& meters, std::uint32_t frames) {
    counter_ = counter_ > std::numeric_limits<std::uint32_t>::max() - frames ? std::numeric_limits<std::uint32_t>::max()
                                                                             : counter_ + frames;
    const std::array<std::int32_t, 5> now{half_db_steps(meters.input_db), half_db_steps(meters.output_db),
                                          half_db_steps(meters.peak_db), half_db_steps(meters.gain_reduction_db),
                                          meters.clip ? 1 : 0};
    const bool still = has_last_ && now == last_;
    if (!still) still_silent_wakes_ = 0;
    if (resting()) return false;
    const std::uint32_t interval = still ? unchanged_interval_ : changed_interval_;
    if (counter_ < interval) return false;
    counter_ = 0;
    last_ = now;
    has_last_ = true;
    if (still && is_silence(now)) ++still_silent_wakes_;
    return true;
}

AudioRenderer::AudioRenderer(std::uint32_t sample_rate, RendererStartPackage package)
    : chain_(package.prepared_chain && package.prepared_rate == sample_rate
                 ? std::move(package.prepared_chain)
                 : engine::PreparedChain::prepare(sample_rate, package.rack)),
      meters_(chain_->meters()),
      riff_(sample_rate),
      looper_(sample_rate, std::move(package.looper_control)),
      rack_mailbox_(std::move(package.rack_mailbox)),
      impulse_mailbox_(std::move(package.impulse_mailbox)),
      capture_(std::move(package.capture)),
      backlog_(sample_rate),
      delay_meter_(sample_rate),
      tuner_tap_(std::move(package.tuner_tap)),
      bypass_(std::move(package.bypass)),
      riff_playing_(std::move(package.riff_playing)),
      riff_index_(std::move(package.riff_index)),
      recorder_(std::move(package.recorder)),
      wake_window_(std::move(package.wake_window)),
      input_flow_(std::move(package.input_flow)),
      output_queued_(std::move(package.output_queued)),
      output_xruns_(std::move(package.output_xruns)),
      input_arrival_(std::move(package.input_arrival)),
      sample_rate_(sample_rate),
      redraw_throttle_(sample_rate) {
    if (package.impulse) chain_->set_impulse(package.impulse);
    if (output_xruns_) output_xruns_seen_ = output_xruns_->load(std::memory_order_relaxed);
}

void AudioRenderer::take_racks() {
    rack_mailbox_.take_each([this](const engine::RackState& rack) { chain_->apply_rack(rack); });
}

void AudioRenderer::take_impulses() {
    impulse_mailbox_.take_each([this](ImpulseHolder& holder) {
        // The holder goes back carrying the replaced convolver, to be freed by the publisher.
        if (std::unique_ptr<fx::Convolver> next = std::move(holder.convolver)) {
            holder.convolver = chain_->swap_impulse(std::move(next));
        }
    });
}

void AudioRenderer::render(std::span<float> left, std::span<float> right) {
    take_racks();
    take_impulses();
    chain_->external_bypass = load_flag(bypass_);
    const bool riff_playing = load_flag(riff_playing_);
    const std::uint8_t riff_index = riff_index_ ? riff_index_->load(std::memory_order_relaxed) : 0;

    const std::size_t frames = std::min(left.size(), right.size());
    // The server played silence while the output thread was held up, and the
    // input that came on meanwhile now waits in the ring as delay: no xrun
    // says so on a sound server's PCM.
    if (input_flow_ && output_queued_) {
        const std::int64_t held = output_queued_->load(std::memory_order_relaxed);
        if (held >= 0 && held < static_cast<std::int64_t>(frames))
            input_flow_->output_dry_writes.fetch_add(1, std::memory_order_relaxed);
    }
    for (std::size_t position = 0; position < frames; position += kMaxChunk) {
        const std::size_t n = std::min(kMaxChunk, frames - position);
        render_chunk(left.subspan(position, n), right.subspan(position, n), riff_playing, riff_index);
    }
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(frames), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(frames), right.end(), 0.0f);
}

// A late source lets the age grow while the ring drains by as much, so the
// two still add up to the wait of the oldest sample. At most two blocks (the
// server hands input over up to two periods at once): while the estimate is
// still finding a source whose lag grew, the catch-up must not take that
// for a backlog. A clock read, no lock.
std::uint64_t AudioRenderer::input_age(std::uint64_t block) const {
    if (!input_arrival_) return 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::min(input_arrival_->age_frames(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), sample_rate_),
                    2 * block);
}

void AudioRenderer::render_chunk(std::span<float> left, std::span<float> right, bool riff_playing,
                                 std::uint8_t riff_index) {
    const std::size_t n = left.size();
    const std::span<float> input(input_scratch_.data(), n);

    // A starved capture is silence, not an error; a backlog that stays is cut.
    const std::uint64_t waiting = capture_.readable();
    const std::int64_t queued = output_queued_ ? output_queued_->load(std::memory_order_relaxed) : 0;
    if (output_xruns_) {
        const std::uint64_t xruns = output_xruns_->load(std::memory_order_relaxed);
        if (xruns != output_xruns_seen_) backlog_.note_output_restart();
        output_xruns_seen_ = xruns;
    }
    const std::uint64_t age = input_age(n);
    (void)backlog_.pull(capture_, input, queued > 0 ? std::uint64_t(queued) : 0, age);
    const bool delay_due = delay_meter_.add(waiting >= n ? waiting - n + age : 0, output_queued_ ? queued : -1, n);
    if (input_flow_) {
        if (delay_due) input_flow_->delay_word.store(delay_meter_.word(), std::memory_order_relaxed);
        input_flow_->starved_frames.store(backlog_.starved_frames(), std::memory_order_relaxed);
        input_flow_->skipped_frames.store(backlog_.skipped_frames(), std::memory_order_relaxed);
        input_flow_->empty_pull_frames.store(backlog_.empty_pull_frames(), std::memory_order_relaxed);
        input_flow_->held_up_pulls.store(backlog_.held_up_pulls(), std::memory_order_relaxed);
        input_flow_->waiting_frames.store(waiting, std::memory_order_relaxed);
    }
    riff_.mix_block(input, riff_playing, riff_index);
    (void)tuner_tap_.push(input);  // a full tap drops; the tuner tolerates gaps

    std::copy(input.begin(), input.end(), left.begin());
    std::copy(input.begin(), input.end(), right.begin());
    chain_->process_block(left, right, &looper_);

    if (recorder_.armed()) (void)recorder_.push_frames(left, right);

    if (wake_window_) {
        const engine::ChainMeters& m = *meters_;
        const RedrawMeters now{m.input_db.load(std::memory_order_relaxed), m.output_db.load(std::memory_order_relaxed),
                               m.peak_db.load(std::memory_order_relaxed),
                               m.gain_reduction_db.load(std::memory_order_relaxed),
                               m.clip.load(std::memory_order_relaxed)};
        if (redraw_throttle_.due(now, static_cast<std::uint32_t>(n)) && *wake_window_) (*wake_window_)();
    }
}

}  // namespace tv::audio

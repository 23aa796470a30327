/*
 * Runs two chorus engines on the same stereo input and lets the Studio engine's switch combine
 * their outputs. Control values are cleaned into members first, and both engines are then
 * configured from them, so rate, depth, spread and mix mean the same player settings in each.
 * Tempo arrives separately and is remembered, which allows sync to be turned on later without a
 * new tempo.
 */
#include "engine/modules/chorus_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <cmath>

namespace tv::engine {
namespace {

// Beats per modulation cycle of the sync divisions "1/4", "1/2", "1 Bar", "2 Bars".
constexpr std::array<double, 4> kCycleBeats{1.0, 2.0, 4.0, 8.0};
constexpr fx::ValueRange kClassicRate = fx::classic_modulation_ranges.chorus_rate_hz;

// The fallback is returned as it is. Callers pass the current setting, so a value that is not
// finite leaves that setting unchanged.
float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// Default settings only; set_controls supplies the player's through apply_classic.
fx::ModulationVoices make_voices(float sample_rate) {
    fx::ModulationSettings settings;
    return fx::ModulationVoices(settings, sample_rate);
}

}  // namespace

ChorusModule::ChorusModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      left_(make_voices(sample_rate_)),
      right_(make_voices(sample_rate_)),
      studio_(sample_rate_) {}

// At 120 bpm the synced rate is 120 / 240 = 0.5 Hz, held within the Classic range.
void ChorusModule::apply_classic() {
    // Synced, the Classic engine turns once per bar of four beats whatever the division.
    const float rate = sync_ ? std::clamp(static_cast<float>(tempo_bpm_ / 240.0), kClassicRate.min, kClassicRate.max) : rate_hz_;
    fx::ModulationSettings left{3, rate, depth_, spread_, mix_, 14.0f, 6.0f};
    fx::ModulationSettings right = left;
    // The right channel runs up to 8% faster so that the two sides drift apart. With spread 0.78
    // the factor is 1.0624, and 0.65 Hz becomes about 0.69; at spread 0 both rates are equal.
    right.rate_hz = std::min(kClassicRate.max, (1.0f + 0.08f * spread_) * rate);
    left_.apply_settings(left);
    right_.apply_settings(right);
}

void ChorusModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    rate_hz_ = clamp_or(c.rate.read(values), kClassicRate.min, kClassicRate.max, rate_hz_);
    depth_ = clamp_or(c.depth.read(values), 0.0f, 1.0f, depth_);
    spread_ = clamp_or(c.spread.read(values), 0.0f, 1.0f, spread_);
    mix_ = clamp_or(c.mix.read(values), 0.0f, 1.0f, mix_);
    sync_ = c.sync.read(values) >= 0.5f;
    apply_classic();

    fx::ChorusSettings studio;
    studio.rate_hz = rate_hz_;
    // Zero stands for free running at rate_hz. The choice must stay below 4, the size of the
    // table.
    studio.cycle_beats = sync_ ? kCycleBeats[c.cycle.choice(values)] : 0.0;
    studio.base_delay_ms = c.base.read(values);
    // Depth scales the excursion: 4 ms at depth 0.42 gives 1.68 ms.
    studio.excursion_ms = static_cast<double>(c.excursion.read(values)) * depth_;
    studio.tap_spread_ms = c.tap_spread.read(values);
    studio.voice_phase_spread = spread_;
    studio.right_phase_deg = c.phase.read(values);
    studio.blend = c.wave.read(values);
    studio.drift = c.drift.read(values);
    studio.low_cut_hz = c.lowcut.read(values);
    studio.high_cut_hz = c.highcut.read(values);
    studio.width = c.width.read(values);
    studio.wet_gain_db = c.wet_gain.read(values);
    studio.mix = mix_;
    // The choice counts from 0 and the voices from 1.
    studio.voices = static_cast<std::uint8_t>(c.voices.choice(values) + 1);
    studio_.chorus().apply_params(studio);

    // Before the first frame the switch jumps; afterwards the chorus glides over 12 ms.
    studio_.set_active(c.engine.read(values) >= 0.5f);
}

void ChorusModule::set_tempo(double bpm) {
    // Written as a negation so that NaN is ignored too. Steps are measured from the last accepted
    // tempo, so small ones add up until they pass 0.1 bpm.
    if (!(std::fabs(bpm - tempo_bpm_) > 0.1)) return;
    tempo_bpm_ = bpm;
    studio_.set_tempo(bpm);
    if (sync_) apply_classic();
}

// The shorter channel sets the length. Runs are limited by the dry buffers: 2500 frames go as
// 1024, 1024 and 452.
void ChorusModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < n; start += kMaxBlock) {
        const std::size_t count = std::min(kMaxBlock, n - start);
        float* l = left.data() + start;
        float* r = right.data() + start;
        // The Classic voices overwrite l and r, so the input is saved first for the Studio engine,
        // which receives both the dry signal and the Classic result.
        std::copy_n(l, count, dry_left_.data());
        std::copy_n(r, count, dry_right_.data());
        left_.process_block(l, count);
        right_.process_block(r, count);
        studio_.process_block(dry_left_.data(), dry_right_.data(), l, r, count);
    }
}

void ChorusModule::reset() {
    left_.reset();
    right_.reset();
    studio_.reset();
}

std::unique_ptr<RackModule> make_chorus_module(float sample_rate) {
    return std::make_unique<ChorusModule>(sample_rate);
}

}  // namespace tv::engine

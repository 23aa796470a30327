/*
 * Runs two phaser engines from one set of controls and crossfades between them. set_controls
 * updates both engines and picks a fade target, and process_stereo moves the fade toward it frame
 * by frame while mixing the two outputs. While the fade rests at 0 the Studio graph is not run, so
 * its state goes stale and is reset before it fades in again.
 */
#include "engine/modules/phaser_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/graph/descriptors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tv::engine {
namespace {

// Beats per cycle of "Free", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars".
constexpr std::array<float, 8> kCycleBeats{0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

fx::SingleEffectGraph<16> build_studio(float sample_rate) {
    return fx::build_single_effect_graph<16>(static_cast<std::uint8_t>(fx::NodeKindId::StereoPhaser),
                                             fx::descriptor_rows(fx::NodeKindId::StereoPhaser), sample_rate);
}

}  // namespace

// The fade step spreads a full fade over 24 ms: at 48000 Hz that is 0.024 * 48000 = 1152 frames,
// so 1/1152 per frame. The classic kernel gets the rate as given, without the floor of 8000.
PhaserModule::PhaserModule(float sample_rate)
    : classic_(sample_rate),
      studio_(build_studio(std::max(sample_rate, 8000.0f))),
      fade_step_(1.0f / (0.024f * std::max(sample_rate, 8000.0f))) {}

void PhaserModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    classic_.set({c.rate.read(values), c.depth.read(values), c.feedback.read(values), c.mix.read(values),
                  c.stages.read(values)});

    // Rate, depth, feedback and mix are read back from the classic kernel, so classic_.set must
    // run first for both engines to use the same values.
    const float feedback = classic_.feedback();
    // The node takes these by position. Polarity flips the feedback's sign here and does not reach
    // the classic engine.
    const std::array<float, 16> studio{
        classic_.rate_hz(),
        classic_.depth(),
        c.polarity.read(values) >= 0.5f ? -feedback : feedback,
        classic_.mix(),
        c.stages.read(values),
        c.center.read(values),
        c.wave.read(values),
        kCycleBeats[std::min(c.cycle.choice(values), kCycleBeats.size() - 1)],
        c.spread.read(values),
        c.phase.read(values),
        c.offset.read(values),
        c.damping.read(values),
        c.bass.read(values),
        c.trim.read(values),
        c.touch.read(values),
        c.recovery.read(values),
    };
    fx::apply_graph_controls(studio_, studio);

    fade_target_ = c.engine.read(values) >= 0.5f ? 1.0f : 0.0f;
    // Before the first audio the fade jumps to its target, so a module loaded with Studio selected
    // starts there without a crossfade.
    if (!processed_) {
        studio_.runtime.reset();
        fade_ = fade_target_;
    } else if (fade_target_ == 1.0f && fade_ == 0.0f) {
        // The Studio engine fades in from silence, not from where it stopped.
        studio_.runtime.reset();
    }
}

// A tempo that is zero, negative or not finite is ignored and the last one stays.
void PhaserModule::set_tempo(double bpm) {
    // Only the Studio engine syncs; the tempo is kept for it.
    if (!std::isfinite(bpm) || !(bpm > 0.0)) return;
    tempo_bpm_ = bpm;
    studio_.runtime.tempo_bpm = bpm;
}

void PhaserModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    // Both must be 0: with a target of 1 the loop has to run for the fade to leave 0.
    if (n > 0 && fade_ == 0.0f && fade_target_ == 0.0f) {
        // The Classic engine alone: the fade stays at 0 and the Studio graph is not run.
        processed_ = true;
        classic_.process(left, right);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        processed_ = true;
        const float xl = left[i];
        const float xr = right[i];
        // The classic engine runs even when fully faded out, so a switch back fades into a signal
        // that never stopped.
        const auto [cl, cr] = classic_.process_frame(xl, xr);
        // The min and max land the fade exactly on its target, which the equality tests on 0 and 1
        // depend on.
        fade_ = fade_ < fade_target_ ? std::min(fade_ + fade_step_, fade_target_)
                                     : std::max(fade_ - fade_step_, fade_target_);
        if (fade_ != 0.0f) {
            const auto s = fx::process_graph_frame(studio_.runtime, xl, xr);
            left[i] = fade_ == 1.0f ? s.left : cl + (s.left - cl) * fade_;
            right[i] = fade_ == 1.0f ? s.right : cr + (s.right - cr) * fade_;
        } else {
            left[i] = cl;
            right[i] = cr;
        }
    }
}

// Ends a running crossfade at once and lets the next set_controls jump the fade too.
void PhaserModule::reset() {
    classic_.reset();
    studio_.runtime.reset();
    processed_ = false;
    fade_ = fade_target_;
}

std::unique_ptr<RackModule> make_phaser_module(float sample_rate) {
    return std::make_unique<PhaserModule>(sample_rate);
}

}  // namespace tv::engine

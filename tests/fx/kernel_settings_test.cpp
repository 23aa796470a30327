/*
 * Drives twelve effect kernels with NaN, plus infinity and minus infinity in their float settings
 * and checks that no output sample turns non-finite. Two templates wrap eight mono and four stereo
 * kernels behind one callable that maps a setting value to an output buffer, so a single loop can
 * treat them alike. Each call builds its own kernel, applies the value, resets and then processes
 * the sine, so nothing carries over from one value to the next.
 */
#include "fx/drive/clean_boost.hpp"
#include "fx/drive/exciter.hpp"
#include "fx/drive/overdrive.hpp"
#include "fx/drive/pedal_capture.hpp"
#include "fx/dynamics/noise_gate.hpp"
#include "fx/dynamics/punch_limiter.hpp"
#include "fx/dynamics/studio_compressor.hpp"
#include "fx/modulation/amp_tremolo.hpp"
#include "fx/modulation/classic_phaser.hpp"
#include "fx/pitch/drop_pitch.hpp"
#include "fx/time/classic_delay.hpp"
#include "fx/tone/graphic_eq.hpp"

#include "test_signals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kernel_settings_test {
namespace {

using namespace tv::fx;

constexpr float kRate = 48000.0f;
// 4800 frames at 48 kHz are 100 ms, or 22 full cycles of the 220 Hz test sine.
constexpr std::size_t kFrames = 4800;

// Every setter of the rack kernels takes any float: a setting that is not a number or
// infinite falls back by the kernel's own policy, and the sound stays finite.
struct Kernel {
    std::string name;
    // Builds the kernel, gives it every setting as v, resets it and runs a guitar-level
    // sine through it; returns the output (left then right for the stereo kernels).
    std::function<std::vector<float>(float v)> run;
};

std::vector<float> input() {
    std::vector<float> x(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) x[i] = tv::fx::test::sine_at(0.5, 220.0, kRate, i);
    return x;
}

// The setter is captured by copy, so the callable stays valid after this function has returned.
template <class K, class Set>
Kernel mono(std::string name, Set set) {
    return {name, [set](float v) {
                K k(kRate);
                set(k, v);
                // Reset follows the setter, so state that a reset derives from the stored settings
                // is exercised as well.
                k.reset();
                std::vector<float> x = input();
                k.process(x);
                return x;
            }};
}

template <class K, class Set>
Kernel stereo(std::string name, Set set) {
    return {name, [set](float v) {
                K k(kRate);
                set(k, v);
                k.reset();
                std::vector<float> l = input();
                // The right channel needs a buffer of its own because process overwrites both
                // channels in place.
                std::vector<float> r = input();
                k.process(l, r);
                // Joining the channels gives 9600 samples, and one scan for non-finite values then
                // covers both sides.
                l.insert(l.end(), r.begin(), r.end());
                return l;
            }};
}

TEST(KernelSettings, NonFiniteSettingsKeepTheOutputFinite) {
    const std::vector<Kernel> kernels{
        mono<Overdrive>("overdrive",
                        [](Overdrive& k, float v) {
                            k.set_gain(v, v, v);
                            // Only the float arguments carry v; the third argument stays at 1 in
                            // each run.
                            k.set_tone(v, v, 1);
                        }),
        mono<PedalCapture>("pedal capture",
                           [](PedalCapture& k, float v) {
                               k.set_gain(v, v, v);
                               k.set_tone(v, v);
                           }),
        mono<CleanBoost>("clean boost",
                         [](CleanBoost& k, float v) {
                             k.set_gain(v, v);
                             k.set_tight(v);
                             k.set_mid_push(v);
                         }),
        mono<Exciter>("exciter", [](Exciter& k, float v) { k.set({v, v, v, v}); }),
        mono<GraphicEq>("graphic eq",
                        [](GraphicEq& k, float v) {
                            GraphicEqCurve c;
                            c.band_db.fill(v);
                            c.high_pass_hz = v;
                            c.voicing = v;
                            k.set_curve(c);
                        }),
        mono<NoiseGate>("noise gate", [](NoiseGate& k, float v) { k.set({v, v, v, v, v, v}); }),
        mono<DropPitch>("drop pitch", [](DropPitch& k, float v) { k.set({v, v, v, PitchMode::Harmony}); }),
        mono<StudioCompressor>("studio compressor",
                               [](StudioCompressor& k, float v) {
                                   StudioCompressorSettings s;
                                   // Chained assignment runs from right to left and hands the same
                                   // v to each field, with NaN and infinities surviving the
                                   // copies.
                                   s.threshold_db = s.ratio = s.attack_ms = s.release_ms = v;
                                   s.blend = s.makeup_db = s.knee_scale = s.circuit = v;
                                   k.set(s);
                               }),
        stereo<PunchLimiter>("punch limiter", [](PunchLimiter& k, float v) { k.set({v, v, v, v}); }),
        stereo<AmpTremolo>("amp tremolo", [](AmpTremolo& k, float v) { k.set({v, v, true, v}); }),
        stereo<ClassicPhaser>("classic phaser", [](ClassicPhaser& k, float v) { k.set({v, v, v, v, v}); }),
        stereo<ClassicDelay>("classic delay",
                             [](ClassicDelay& k, float v) {
                                 ClassicDelaySettings s;
                                 s.time_ms = s.feedback = s.tone_hz = s.mix = s.division = s.offset_ms = v;
                                 // With sync on, both the division and the tempo set below are
                                 // non-finite, so a delay time worked out from them is tested too.
                                 s.sync = true;
                                 k.set(s);
                                 k.set_tempo(v);
                             }),
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (const Kernel& k : kernels) {
        for (const float v : {kNaN, kInf, -kInf}) {
            const std::vector<float> out = k.run(v);
            // Counting the bad samples yields one failure per kernel and value instead of
            // thousands, and EXPECT lets the remaining combinations run on.
            std::size_t bad = 0;
            for (const float y : out) bad += std::isfinite(y) ? 0 : 1;
            EXPECT_EQ(bad, 0u) << k.name << " with every setting " << v;
        }
    }
}

}  // namespace
}  // namespace kernel_settings_test

/*
 * Tests the module kinds that run on a graph runtime, both from outside through the rack-module
 * interface and from inside through the GraphModule template. The usual order is to apply
 * controls, hand over tempo or transport, reset, then run blocks that overwrite their buffers.
 * Much depends on whether audio has run since the last reset, because the harmonic tremolo takes
 * settings at once before audio and glides to them afterwards, while the expander glides in both
 * cases. Exact comparison of outputs works because the noise helper is given fixed seeds.
 */
#include "engine/modules/graph_modules.hpp"

#include "engine/chain/offline_render.hpp"
#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using tv::engine::ChannelMode;
using tv::engine::GraphModule;
using tv::engine::ModuleKind;
using tv::engine::RackState;
using tv::engine::create_module;
using tv::engine::expander_attenuation_points;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::noise;
using tv::engine::test::rms;
using tv::engine::test::run_blocks;

constexpr float kRate = 48000.0f;

std::vector<float> tone(std::size_t frames, float hz, float amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / kRate);
    }
    return out;
}

TEST(GraphModules, BuiltKindsDeclareTheirChannelModes) {
    EXPECT_EQ(create_module(ModuleKind::DynamicEq, 1024, kRate)->channel_mode(), ChannelMode::Either);
    EXPECT_EQ(create_module(ModuleKind::Expander, 1024, kRate)->channel_mode(), ChannelMode::Either);
}

// Whether the module's last set_controls pushed anything into its graph runtime.
bool pushed_any(const tv::engine::RackModule& module) {
    // The number is part of the type, so each kind needs its own cast. A kind with another number
    // falls through to the failure below, and a new one must be added both here and in
    // graph_tempo.
    if (auto* m = dynamic_cast<const GraphModule<13>*>(&module)) return m->last_controls_changed();
    if (auto* m = dynamic_cast<const GraphModule<16>*>(&module)) return m->last_controls_changed();
    if (auto* m = dynamic_cast<const GraphModule<17>*>(&module)) return m->last_controls_changed();
    if (auto* m = dynamic_cast<const GraphModule<18>*>(&module)) return m->last_controls_changed();
    if (auto* m = dynamic_cast<const GraphModule<38>*>(&module)) return m->last_controls_changed();
    ADD_FAILURE() << "not a graph-backed module";
    return true;
}

TEST(GraphModules, ReapplyingUnchangedControlsPushesNothing) {
    struct Case {
        ModuleKind kind;
        const char* key;  // a control to move
        float value;
    } cases[] = {
        {ModuleKind::DynamicEq, "threshold", -30},    {ModuleKind::Expander, "threshold", -30},
        {ModuleKind::Rotary, "speed", 1},              {ModuleKind::PatternDelay, "feedback", 0.5f},
        {ModuleKind::HarmonicTremolo, "rate", 5},
    };
    for (const auto& c : cases) {
        auto module = create_module(c.kind, 1024, kRate);
        ModuleControls controls(c.kind);
        controls.apply(*module);
        module->reset();
        // Before and after audio alike, the same values a second time push nothing.
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 runs straight after the reset and pass 1 after 512 frames of audio. The flag
            // describes only the latest set_controls, so it has to be read before anything else is
            // applied.
            controls.apply(*module);
            EXPECT_FALSE(pushed_any(*module)) << static_cast<int>(c.kind) << " pass " << pass;
            StereoBuffer buffer(512);
            buffer.left = noise(512, 0.2f, 3);
            buffer.right = noise(512, 0.2f, 4);
            run_blocks(*module, buffer);
        }
        controls.set(c.key, c.value).apply(*module);
        EXPECT_TRUE(pushed_any(*module)) << static_cast<int>(c.kind);
        // Applying the moved values again must be silent too, which shows that the comparison is
        // made with the last values applied and not with the first ones.
        controls.apply(*module);
        EXPECT_FALSE(pushed_any(*module)) << static_cast<int>(c.kind);
    }
}

TEST(GraphModules, ExpanderKeyFiltersReadOffAtTheirDefaults) {
    // Built directly, not through the factory, because the test reads the values that the module
    // hands to its graph. The two key filters are translated on the way: their end positions
    // become 0, and other values such as 150 and 9000 go through unchanged.
    GraphModule<16> expander(tv::engine::kExpanderGraph, kRate);
    ModuleControls controls(ModuleKind::Expander);
    controls.apply(expander);
    EXPECT_EQ(expander.graph().controls[11], 0.0f);  // key low cut at 20 Hz: off
    EXPECT_EQ(expander.graph().controls[12], 0.0f);  // key high cut at 20 kHz: off
    controls.set("key_hp", 150).set("key_lp", 9000).apply(expander);
    EXPECT_EQ(expander.graph().controls[11], 150.0f);
    EXPECT_EQ(expander.graph().controls[12], 9000.0f);
    EXPECT_EQ(expander.graph().controls[0], -40.0f);  // everything else passes as is
}

TEST(GraphModules, ExpanderAttenuatesQuietSignalsAndPassesLoudOnes) {
    ModuleControls controls(ModuleKind::Expander);
    controls.set("threshold", -40).set("ratio", 4).set("range", 40);
    struct Case {
        float amplitude;
        bool attenuated;
    } cases[] = {{0.003f, true}, {0.5f, false}};
    // An amplitude of 0.003 is about -50.5 dB, some 10.5 dB under the threshold. Taking the peak
    // as the level, ratio 4 asks for (4 - 1) x 10.5, about 31 dB of attenuation, inside the 40 dB
    // range. An amplitude of 0.5 is -6 dB, far above the threshold.
    for (const auto& c : cases) {
        for (bool stereo : {false, true}) {
            auto module = create_module(ModuleKind::Expander, 1024, kRate);
            controls.apply(*module);
            module->reset();
            StereoBuffer buffer(48000);
            buffer.left = tone(48000, 220.0f, c.amplitude);
            buffer.right = buffer.left;
            const auto dry = buffer.left;
            if (stereo) {
                run_blocks(*module, buffer);
            } else {
                // The mono path is cut by hand into blocks of 1024, the size given to the factory.
                // 48000 is not a multiple of that, so the last block has 896 frames and the length
                // has to be limited.
                for (std::size_t s = 0; s < buffer.frames(); s += 1024) {
                    module->process_mono(std::span<float>(buffer.left.data() + s, std::min<std::size_t>(1024, 48000 - s)));
                }
            }
            // Only the second half is measured, so the start-up does not count. The ratio is
            // negative when the signal is attenuated, while gain_reduction_db reports the same
            // thing as a positive number.
            const double ratio_db = 20.0 * std::log10(rms(buffer.left, 24000, 48000) / rms(dry, 24000, 48000));
            if (c.attenuated) {
                EXPECT_LT(ratio_db, -10.0) << c.amplitude << " stereo " << stereo;
                EXPECT_GT(module->gain_reduction_db(), 10.0f) << c.amplitude << " stereo " << stereo;
            } else {
                EXPECT_NEAR(ratio_db, 0.0, 0.5) << c.amplitude << " stereo " << stereo;
                EXPECT_LT(module->gain_reduction_db(), 0.5f) << c.amplitude << " stereo " << stereo;
            }
        }
    }
}

TEST(GraphModules, DynamicEqCutsItsBandWhenLoudAndReportsTheReduction) {
    ModuleControls controls(ModuleKind::DynamicEq);
    // The negative range makes the band cut. The tone sits on the band's centre at -6 dB, 24 dB
    // over the threshold, and the limit of 0.8 below asks for a drop of at least 1.9 dB.
    controls.set("freq", 1000).set("range", -12).set("threshold", -30).set("ratio", 8).set("attack", 1);
    auto module = create_module(ModuleKind::DynamicEq, 1024, kRate);
    controls.apply(*module);
    module->reset();
    StereoBuffer buffer(48000);
    buffer.left = tone(48000, 1000.0f, 0.5f);
    buffer.right = buffer.left;
    const auto dry = buffer.left;
    run_blocks(*module, buffer);
    EXPECT_LT(rms(buffer.left, 24000, 48000), rms(dry, 24000, 48000) * 0.8);
    EXPECT_GT(module->gain_reduction_db(), 2.0f);

    // A quiet tone stays under the threshold and passes.
    module->reset();
    // 0.002 is about -54 dB, 24 dB under the threshold. The reset above keeps the loud tone's
    // reduction from carrying over into this run.
    StereoBuffer quiet(48000);
    quiet.left = tone(48000, 1000.0f, 0.002f);
    quiet.right = quiet.left;
    const auto quiet_dry = quiet.left;
    run_blocks(*module, quiet);
    EXPECT_NEAR(rms(quiet.left, 24000, 48000) / rms(quiet_dry, 24000, 48000), 1.0, 0.05);
    EXPECT_LT(module->gain_reduction_db(), 0.5f);
}

TEST(GraphModules, ExpanderScreenPoints) {
    // threshold -40, ratio 3, knee 6, range 30, hysteresis 4
    ModuleControls controls(ModuleKind::Expander);
    struct Case {
        double level_db;
        float open, close;
    } cases[] = {
        {-30.0, 0.0f, 0.0f},   // above the threshold by more than half the knee
        {-40.0, 1.5f, 0.0f},   // in the knee: (0 + 3)^2 / 12 = 0.75, times (ratio - 1)
        {-50.0, 20.0f, 12.0f}, // below: (ratio - 1) x distance
        {-120.0, 30.0f, 30.0f},  // far below: capped at the range
    };
    // Point 0 uses the threshold and point 1 the threshold less the hysteresis, -44 dB. At -50 dB
    // the distances are 10 and 6, which times (3 - 1) give 20 and 12. At -40 dB the second point
    // is already 4 dB above its threshold, outside the half knee of 3, so it gives 0.
    for (const auto& c : cases) {
        const auto points = expander_attenuation_points(controls.values(), c.level_db);
        EXPECT_NEAR(points[0], c.open, 1e-5f) << c.level_db;
        EXPECT_NEAR(points[1], c.close, 1e-5f) << c.level_db;
    }
    // The knee formula divides by twice the knee, so a hard knee needs its own path: a level
    // exactly on the threshold must give 0 and not 0 / 0.
    controls.set("knee", 0);
    EXPECT_EQ(expander_attenuation_points(controls.values(), -40.0)[0], 0.0f);
    // A NaN ratio makes the product with the distance NaN as well, yet the result must be a usable
    // number. The cap has to be written so that the range is picked when the comparison with NaN
    // fails.
    controls.set("ratio", std::nanf(""));
    EXPECT_EQ(expander_attenuation_points(controls.values(), -60.0)[0], 30.0f);  // range wins over NaN
}

TEST(GraphModules, ResetRepeatsTheResponseAndNothingAllocates) {
    for (ModuleKind kind : {ModuleKind::DynamicEq, ModuleKind::Expander}) {
        auto module = create_module(kind, 1024, kRate);
        ModuleControls controls(kind);
        StereoBuffer first(4096);
        first.left = noise(4096, 0.3f, 2);
        first.right = noise(4096, 0.3f, 3);
        // Processing overwrites its input, so the second run and the mono run need copies taken
        // beforehand. Making them here also keeps their allocations ahead of the counter.
        StereoBuffer second = first;
        std::vector<float> mono = first.left;
        tv::test::AllocationCounter counter;
        controls.set("threshold", -20).apply(*module);
        module->set_tempo(100.0);
        module->reset();
        run_blocks(*module, first);
        module->reset();
        run_blocks(*module, second);
        module->process_mono(mono);
        (void)module->gain_reduction_db();
        EXPECT_EQ(counter.allocations(), 0u) << static_cast<int>(kind);
        // Equal output needs both runs to start from the same state, including the point that the
        // glide to the new threshold has reached.
        EXPECT_EQ(first.left, second.left) << static_cast<int>(kind);
    }
}

TEST(GraphModules, ModulesInARackChangeItsSound) {
    const auto input = noise(48000, 0.05f, 4);
    for (ModuleKind kind : {ModuleKind::DynamicEq, ModuleKind::Expander}) {
        RackState rack = RackState::make_default();
        rack.add_to_chain(kind);
        ModuleControls settings(kind);
        // Settings that clearly act on a -30 dBFS noise.
        if (kind == ModuleKind::Expander) rack.module(kind).set_param(settings.info(), "threshold", -10);
        // The two kinds act on opposite sides of their threshold: the expander works on noise
        // below -10 dB, the dynamic EQ on noise above -60 dB.
        if (kind == ModuleKind::DynamicEq) rack.module(kind).set_param(settings.info(), "threshold", -60);
        const auto on = tv::engine::render_offline(rack, 48000, input);
        // Only the enabled flag changes between the two renders, so a difference in the output
        // comes from the module.
        rack.module(kind).enabled = false;
        const auto off = tv::engine::render_offline(rack, 48000, input);
        EXPECT_NE(on.left, off.left) << static_cast<int>(kind);
    }
}

// Finds the node with identity 1, whose parameters belong to the effect itself. The result is a
// reference into the runtime, so it shows later changes and must not outlive the module. The
// fallback exists only to return something valid after the failure is recorded, and it needs at
// least one node with one parameter.
const tv::fx::SmoothedParameter& effect_param(const tv::fx::GraphRuntime& runtime, std::size_t i) {
    for (const auto& node : runtime.nodes) {
        if (node.identity == 1) return node.params[i];
    }
    ADD_FAILURE() << "no effect node";
    return runtime.nodes[0].params[0];
}

TEST(GraphModules, HarmonicTremoloTakesSettingsBeforeAudioAtOnceAndGlidesAfter) {
    GraphModule<17> module(tv::engine::kHarmonicTremoloGraph, kRate);
    ModuleControls controls(ModuleKind::HarmonicTremolo);
    controls.set("rate", 6).apply(module);
    // No audio has run yet, so the current value jumps to 6 together with the target.
    EXPECT_EQ(effect_param(module.graph().runtime, 0).smoother.current, 6.0);

    StereoBuffer buffer(256);
    buffer.left = noise(256, 0.2f, 1);
    buffer.right = buffer.left;
    run_blocks(module, buffer);
    EXPECT_TRUE(module.graph().input_seen);
    // Once input has been seen, a new rate moves only the target. The current value stays at 6
    // until more audio is processed, which avoids a jump in the sound.
    controls.set("rate", 9).apply(module);
    EXPECT_EQ(effect_param(module.graph().runtime, 0).smoother.target, 9.0);
    EXPECT_EQ(effect_param(module.graph().runtime, 0).smoother.current, 6.0);

    // Reset clears the mark, so the next settings land at once again.
    module.reset();
    EXPECT_FALSE(module.graph().input_seen);
    controls.set("rate", 2).apply(module);
    EXPECT_EQ(effect_param(module.graph().runtime, 0).smoother.current, 2.0);
}

TEST(GraphModules, HarmonicTremoloSettingsBeforeAudioSoundAsIfBuiltWithThem) {
    ModuleControls controls(ModuleKind::HarmonicTremolo);
    // The chain's own start: rack applied, then reset.
    GraphModule<17> later(tv::engine::kHarmonicTremoloGraph, kRate);
    controls.apply(later);
    later.reset();
    controls.set("rate", 7).set("low_depth", 1).set("high_depth", 0.2f).set("crossover", 1500).set("trim", 4);
    controls.apply(later);  // a new rack arrives before the first block

    // This module sees only the final settings and is then reset, while the other one took the
    // defaults, a reset and the final settings without another reset. Bit-equal output therefore
    // needs each changed setting, the crossover included, to leave no trace of the defaults.
    GraphModule<17> built(tv::engine::kHarmonicTremoloGraph, kRate);
    controls.apply(built);
    built.reset();

    StereoBuffer a(8192);
    a.left = noise(8192, 0.3f, 12);
    a.right = noise(8192, 0.3f, 13);
    StereoBuffer b = a;
    run_blocks(later, a);
    run_blocks(built, b);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// One second of noise through a harmonic tremolo at 1/8 and 120 BPM (4 cycles
// a second), with the given transport hand-over before the first block.
std::vector<float> tremolo_after_transport(bool playing, double position, bool sync = true) {
    auto module = create_module(ModuleKind::HarmonicTremolo, 1024, kRate);
    ModuleControls(ModuleKind::HarmonicTremolo).set("harmonic_division", 4).set("optics", 0).apply(*module);
    module->set_tempo(120.0);
    // Without the hand-over the LFO runs from its own starting phase, which makes the reference
    // that the transport test compares with.
    if (sync) module->sync_transport(playing, position);
    StereoBuffer buffer(48000);
    buffer.left = noise(48000, 0.3f, 4);
    buffer.right = buffer.left;
    run_blocks(*module, buffer);
    return buffer.left;
}

TEST(GraphModules, HarmonicTremoloLocksItsLfoToTheHostTransport) {
    const auto free_running = tremolo_after_transport(false, 0.0, false);
    // Half a cycle (0.25 beats at 0.5 beats per cycle) moves the LFO by half a turn.
    EXPECT_NE(tremolo_after_transport(true, 0.25), free_running);
    // A whole number of cycles lands on the free-running phase.
    EXPECT_EQ(tremolo_after_transport(true, 0.0), free_running);
    // Half a beat is 0.5 / 0.5 = 1 full cycle, so the phase wraps to 0. The comparison is exact,
    // so the wrapped phase may not keep even a small remainder.
    EXPECT_EQ(tremolo_after_transport(true, 0.5), free_running);
    // Positions before zero wrap upwards: -1.75 / 0.5 = -3.5 cycles, which leaves half a turn, the
    // same as 0.25 beats.
    EXPECT_EQ(tremolo_after_transport(true, -1.75), tremolo_after_transport(true, 0.25));
    // A stopped transport, or a broken position while playing, hands nothing over.
    EXPECT_EQ(tremolo_after_transport(false, 0.25), free_running);
    // A NaN or infinite position has no phase, and letting one into the LFO would spoil the
    // samples that follow. It has to be dropped before the phase is worked out.
    EXPECT_EQ(tremolo_after_transport(true, std::numeric_limits<double>::quiet_NaN()), free_running);
    EXPECT_EQ(tremolo_after_transport(true, std::numeric_limits<double>::infinity()), free_running);
}

TEST(GraphModules, OnlyTheHarmonicTremoloTakesTheTransport) {
    for (ModuleKind kind : {ModuleKind::Rotary, ModuleKind::PatternDelay, ModuleKind::DynamicEq,
                            ModuleKind::Expander}) {
        auto synced = create_module(kind, 1024, kRate);
        auto plain = create_module(kind, 1024, kRate);
        ModuleControls(kind).apply(*synced);
        ModuleControls(kind).apply(*plain);
        // 0.37 beats is not a whole number of half-beat cycles, so a phase taken from it would not
        // fall back to the start by chance.
        synced->sync_transport(true, 0.37);
        StereoBuffer a(4096);
        a.left = noise(4096, 0.3f, 8);
        a.right = noise(4096, 0.3f, 9);
        StereoBuffer b = a;
        run_blocks(*synced, a);
        run_blocks(*plain, b);
        EXPECT_EQ(a.left, b.left) << static_cast<int>(kind);
    }
}

TEST(GraphModules, FrameKindsGlideEvenBeforeAudio) {
    GraphModule<16> expander(tv::engine::kExpanderGraph, kRate);
    ModuleControls controls(ModuleKind::Expander);
    controls.set("threshold", -20).apply(expander);
    // Before any audio the target moves to -20 while the current value stays at the default of
    // -40, unlike the harmonic tremolo, which would take the new value at once.
    EXPECT_EQ(effect_param(expander.graph().runtime, 0).smoother.target, -20.0);
    EXPECT_EQ(effect_param(expander.graph().runtime, 0).smoother.current, -40.0);
    expander.set_tempo(90.0);  // the expander keeps no tempo
    EXPECT_EQ(expander.graph().runtime.tempo_bpm, 120.0);
}

// Pairs a kind with its graph description, so the tests can ask whether that graph keeps a tempo.
// The description is held by reference and must outlive the table.
struct StereoGraphKind {
    ModuleKind kind;
    const tv::engine::GraphModuleKind& graph;
};
const StereoGraphKind kStereoGraphKinds[] = {
    {ModuleKind::Rotary, tv::engine::kRotaryGraph},
    {ModuleKind::PatternDelay, tv::engine::kPatternDelayGraph},
    {ModuleKind::HarmonicTremolo, tv::engine::kHarmonicTremoloGraph},
};

// The kind selects the cast, and a kind that is neither rotary nor pattern delay is taken for the
// harmonic tremolo. A wrong match throws std::bad_cast, so a new kind in the table needs its own
// branch.
double graph_tempo(tv::engine::RackModule& module, ModuleKind kind) {
    if (kind == ModuleKind::Rotary) return dynamic_cast<GraphModule<18>&>(module).graph().runtime.tempo_bpm;
    if (kind == ModuleKind::PatternDelay) return dynamic_cast<GraphModule<38>&>(module).graph().runtime.tempo_bpm;
    return dynamic_cast<GraphModule<17>&>(module).graph().runtime.tempo_bpm;
}

TEST(GraphModules, StereoGraphKindsActWithoutAllocating) {
    for (const auto& entry : kStereoGraphKinds) {
        auto module = create_module(entry.kind, 1024, kRate);
        EXPECT_EQ(module->channel_mode(), ChannelMode::Stereo);
        ModuleControls controls(entry.kind);
        StereoBuffer buffer(48000);
        buffer.left = noise(48000, 0.3f, 6);
        buffer.right = noise(48000, 0.3f, 7);
        // The copy is taken before the counter starts, and the count is read before the sample
        // checks, so neither the copy nor a failure message adds to it.
        const auto dry = buffer;
        tv::test::AllocationCounter counter;
        controls.apply(*module);
        module->set_tempo(100.0);
        module->sync_transport(true, 4.0);
        module->reset();
        run_blocks(*module, buffer);
        module->reset();
        EXPECT_EQ(counter.allocations(), 0u) << static_cast<int>(entry.kind);
        for (std::size_t i = 0; i < buffer.frames(); ++i) {
            ASSERT_TRUE(std::isfinite(buffer.left[i]) && std::isfinite(buffer.right[i])) << i;
        }
        EXPECT_NE(buffer.left, dry.left) << static_cast<int>(entry.kind);

        // Only the tempo-synced kinds keep a tempo, and only a finite positive one.
        module->set_tempo(90.0);
        // Zero, a negative tempo and NaN must each leave the 90 in place. A kind without a tempo
        // ignores 90 as well and stays at the runtime's 120.
        for (double bad : {0.0, -12.0, static_cast<double>(std::nanf(""))}) module->set_tempo(bad);
        EXPECT_EQ(graph_tempo(*module, entry.kind), entry.graph.tempo ? 90.0 : 120.0);
    }
}

}  // namespace

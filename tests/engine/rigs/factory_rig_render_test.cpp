/*
 * Renders factory rigs offline with the first demo riff as input and judges the result by level.
 * One case asks that each rig gives finite, audible sound; the others render a rig with a module
 * on and off and measure how far the two differ. The helpers supply the input and turn buffers
 * into decibels, so the limits in the cases are RMS levels or level differences.
 */
#include "engine/rigs/demo_riff.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/chain/offline_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tv::engine;

constexpr std::uint32_t kRate = 48000;

std::vector<float> five_seconds_of_riff_zero() {
    auto riff = synthesize_demo_riff(kRate, 0);
    const std::size_t frames = 5 * kRate;
    // Loop the riff if it is shorter than five seconds.
    std::vector<float> out(frames);
    // Five seconds are 240000 frames and the riff has 261818 at this rate, so the index does not
    // wrap here; the modulo covers a shorter riff.
    for (std::size_t i = 0; i < frames; ++i) out[i] = riff[i % riff.size()];
    return out;
}

// RMS level relative to an amplitude of 1: a constant 0.1 gives -20 dB. Silence would make the
// logarithm minus infinity, so it returns -300, and an empty buffer ends up there too because 0 /
// 0 is not greater than 0.
double rms_db(const std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    const double rms = std::sqrt(sum / static_cast<double>(v.size()));
    return rms > 0.0 ? 20.0 * std::log10(rms) : -300.0;
}

// Level of the difference between two renders, relative to the second one.
double difference_db(const std::vector<float>& a, const std::vector<float>& b) {
    // Sized by a, so b must be at least as long. Identical renders give -300 minus the level of b,
    // far below any limit used here; -40 dB means a difference of one hundredth of b's amplitude.
    std::vector<float> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return rms_db(d) - rms_db(b);
}

TEST(FactoryRigRender, EveryRigTurnsTheDemoRiffIntoFiniteAudibleSound) {
    const auto input = five_seconds_of_riff_zero();
    ASSERT_GT(rms_db(input), -40.0);
    // Fixes the count so that the loop below cannot pass by running over an empty or shortened
    // list.
    ASSERT_EQ(factory_rig_names().size(), 36u);
    for (std::string_view name : factory_rig_names()) {
        const auto rack = factory_preset_by_name(name);
        ASSERT_TRUE(rack.has_value()) << name;
        const auto out = render_offline(*rack, kRate, input);
        ASSERT_EQ(out.left.size(), input.size()) << name;
        const auto finite = [](float x) { return std::isfinite(x); };
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), finite)) << name;
        EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), finite)) << name;
        EXPECT_GT(rms_db(out.left), -45.0) << name;
        EXPECT_GT(rms_db(out.right), -45.0) << name;
    }
}

// The kinds whose switch must be heard in every rig that turns them on.
constexpr ModuleKind kAudibleKinds[] = {ModuleKind::Chorus,    ModuleKind::Phaser,       ModuleKind::Tremolo,
                                        ModuleKind::Delay,     ModuleKind::Reverb,       ModuleKind::DynamicEq,
                                        ModuleKind::Expander,  ModuleKind::Rotary,       ModuleKind::PatternDelay,
                                        ModuleKind::HarmonicTremolo};

TEST(FactoryRigRender, SwitchingOffAModuleOfARigChangesItsSound) {
    const auto input = five_seconds_of_riff_zero();
    std::size_t checked = 0;
    for (std::string_view name : factory_rig_names()) {
        const auto rack = factory_preset_by_name(name);
        ASSERT_TRUE(rack.has_value()) << name;
        std::optional<RenderedAudio> full;
        for (ModuleKind kind : kAudibleKinds) {
            // A module that is off or not in the chain does not act on the sound, so switching it
            // off would prove nothing.
            if (!rack->module(kind).enabled || !rack->chain.contains(kind)) continue;
            // The full render is made at most once per rig and only when some kind qualifies, then
            // reused for the remaining kinds.
            if (!full) full = render_offline(*rack, kRate, input);
            RackState without = *rack;
            without.module(kind).enabled = false;
            const auto out = render_offline(without, kRate, input);
            EXPECT_GT(difference_db(out.left, full->left), -40.0) << name << " kind " << static_cast<int>(kind);
            ++checked;
        }
    }
    // The loop skips freely, so this makes sure enough comparisons really took place.
    EXPECT_GT(checked, 10u);
}

// The graph-backed kinds sit outside the factory chains; added to a rig at their
// catalogue defaults (the expander with a threshold inside the riff's dynamics), each
// one changes what the rig plays. Every rig takes one of them.
TEST(FactoryRigRender, GraphBackedKindsActInsideFactoryRigs) {
    constexpr ModuleKind kGraphKinds[] = {ModuleKind::DynamicEq, ModuleKind::Expander, ModuleKind::Rotary,
                                          ModuleKind::PatternDelay, ModuleKind::HarmonicTremolo};
    auto input = five_seconds_of_riff_zero();
    // Two seconds are enough here and keep down the cost of two renders for each rig.
    input.resize(2 * kRate);
    const auto names = factory_rig_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Kinds are dealt out in turn over the 36 rigs, so the first gets 8 rigs and the other
        // four get 7 each.
        const ModuleKind kind = kGraphKinds[i % std::size(kGraphKinds)];
        auto rack = factory_preset_by_name(names[i]);
        ASSERT_TRUE(rack.has_value()) << names[i];
        // The kind must be absent, because adding a kind already in the chain would not insert it
        // and the case would test the rig's own module.
        ASSERT_FALSE(rack->chain.contains(kind)) << names[i];
        rack->add_to_chain(kind);
        if (kind == ModuleKind::Expander) rack->module(kind).set_param(module_kind_info(kind), "threshold", -18);
        const auto on = render_offline(*rack, kRate, input);
        // Only the switch changes between the two renders; the chain and values stay the same, so
        // the difference comes from this module alone.
        rack->module(kind).enabled = false;
        const auto off = render_offline(*rack, kRate, input);
        const auto finite = [](float x) { return std::isfinite(x); };
        EXPECT_TRUE(std::all_of(on.left.begin(), on.left.end(), finite)) << names[i];
        EXPECT_TRUE(std::all_of(on.right.begin(), on.right.end(), finite)) << names[i];
        EXPECT_GT(rms_db(on.left), -45.0) << names[i] << " kind " << static_cast<int>(kind);
        // Clearly heard, not a rounding trace.
        EXPECT_GT(difference_db(on.left, off.left), -40.0) << names[i] << " kind " << static_cast<int>(kind);
    }
}

}  // namespace

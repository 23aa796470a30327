/*
 * Runs the cabinet module on synthetic signals and compares the output with that of another
 * module, with the scaled input or with fixed bounds. run() prepares a module with a set of
 * controls and processes a private copy of the input, so one signal can feed several modules.
 * Where two outputs must be exactly equal, both modules are built with the same block size and
 * sample rate.
 */
#include "engine/modules/cab_module.hpp"

#include "engine/modules/cabinet_impulse.hpp"
#include "fx/cabinet/convolver.hpp"
#include "module_test_support.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using tv::engine::CabModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;

std::vector<float> guitar_like(std::size_t n) {
    auto x = tv::engine::test::sine(110.0f, 0.3f, 48000.0f, n);
    const auto y = tv::engine::test::sine(1730.0f, 0.1f, 48000.0f, n);
    for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
    return x;
}

// The input is taken by value because process_mono() works in place; callers keep the dry signal
// for later comparison.
std::vector<float> run(CabModule& cab, const Controls& controls, std::vector<float> x) {
    tv::engine::test::prepare(cab, controls);
    cab.process_mono(x);
    return x;
}

TEST(CabModule, CustomModelWithoutAResponseSoundsLikeModelZero) {
    // With no response loaded, model() still reports the custom slot while the sound is that of
    // model 0, so the fallback must not rewrite the selection.
    CabModule a(1024, 48000), b(1024, 48000);
    const auto x = guitar_like(4096);
    const auto model0 = run(a, Controls(ModuleKind::Cab).set("model", 0), x);
    const auto custom = run(b, Controls(ModuleKind::Cab).set("model", 7), x);
    EXPECT_FALSE(b.has_custom_impulse());
    EXPECT_EQ(b.model(), CabModule::custom_model);
    EXPECT_EQ(custom, model0);
}

TEST(CabModule, ALoadedResponseReplacesTheBuiltInOnes) {
    // Loading model 3's own response as the custom one must sound exactly like model 3.
    const auto ir = std::make_shared<const std::vector<float>>(tv::engine::synthesize_cabinet_ir(3, 48000));
    CabModule a(1024, 48000), b(1024, 48000);
    b.set_impulse(ir);
    EXPECT_TRUE(b.has_custom_impulse());
    const auto x = guitar_like(3000);
    EXPECT_EQ(run(b, Controls(ModuleKind::Cab).set("model", 7), x), run(a, Controls(ModuleKind::Cab).set("model", 3), x));
    // The model choice is capped at the custom slot and floored at 0.
    EXPECT_EQ(run(b, Controls(ModuleKind::Cab).set("model", 9), x), run(a, Controls(ModuleKind::Cab).set("model", 3), x));
    // -2 must select built-in model 0 even though b still holds a custom response.
    EXPECT_EQ(run(b, Controls(ModuleKind::Cab).set("model", -2), x), run(a, Controls(ModuleKind::Cab).set("model", 0), x));
}

TEST(CabModule, SwapImpulseHandsBackThePreviousConvolverWithoutAllocating) {
    CabModule cab(1024, 48000);
    const std::vector<float> unit{1.0f};
    auto first = std::make_unique<tv::fx::Convolver>(unit, 128);
    auto second = std::make_unique<tv::fx::Convolver>(unit, 128);
    tv::fx::Convolver* first_raw = first.get();

    // Declared outside the counted block, so the convolver handed back outlives the swaps and is
    // released when the test ends.
    std::unique_ptr<tv::fx::Convolver> none, back;
    {
        tv::test::AllocationCounter counter;
        none = cab.swap_impulse(std::move(first));
        back = cab.swap_impulse(std::move(second));
        EXPECT_EQ(counter.allocations(), 0u);
    }
    // A new module holds no custom convolver, so the first swap returns null; the second returns
    // the very object that the first put in.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(back.get(), first_raw);

    // Mix 0 leaves only the dry signal, scaled by the level.
    Controls controls(ModuleKind::Cab);
    controls.set("model", 7).set("mix", 0.0f).set("level", 6.0f);
    auto x = guitar_like(512);
    const auto out = run(cab, controls, x);
    const float level = std::pow(10.0f, 6.0f / 20.0f);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(out[i], x[i] * level) << i;
}

TEST(CabModule, BlocksLongerThanTheScratchGiveTheSameOutput) {
    // Each 700-sample call is far longer than the scratch of 16, and 3000 samples split into four
    // such calls and a last one of 200.
    CabModule small(16, 48000), large(4096, 48000);
    Controls controls(ModuleKind::Cab);
    controls.set("model", 2);
    const auto x = guitar_like(3000);
    const auto whole = run(large, controls, x);

    tv::engine::test::prepare(small, controls);
    auto pieces = x;
    for (std::size_t at = 0; at < pieces.size(); at += 700) {
        small.process_mono(std::span<float>(pieces).subspan(at, std::min<std::size_t>(700, pieces.size() - at)));
    }
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1e-6f) << i;
}

TEST(CabModule, OutputStaysWithinTheClamp) {
    CabModule cab(1024, 48000);
    Controls controls(ModuleKind::Cab);
    controls.set("level", 12.0f).set("resonance", 6.0f).set("air", 6.0f);
    std::vector<float> x(4096);
    // A full-scale square wave with 50 samples per half period, which is 480 Hz at this rate. The
    // lower bound of 1.0 below proves that the boosts push the output past the input's peak, so
    // the clamp is not met by a quiet result.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    const auto out = run(cab, controls, x);
    EXPECT_LE(tv::engine::test::peak_abs(out), 1.8f);
    EXPECT_GT(tv::engine::test::peak_abs(out), 1.0f);
}

TEST(CabModule, AtEightKilohertzTheAirShelfDoesNothing) {
    CabModule a(1024, 8000), b(1024, 8000);
    auto x = tv::engine::test::sine(3000.0f, 0.3f, 8000.0f, 2048);
    EXPECT_EQ(run(a, Controls(ModuleKind::Cab).set("air", 6.0f), x), run(b, Controls(ModuleKind::Cab).set("air", -6.0f), x));
}

TEST(CabModule, ToneSectionsShapeTheWetSignal) {
    // Model response fixed, so any difference comes from the low cut.
    CabModule a(1024, 48000), b(1024, 48000);
    Controls thin(ModuleKind::Cab), full(ModuleKind::Cab);
    thin.set("low_cut", 220.0f);
    full.set("low_cut", 40.0f);
    // 60 Hz lies between the two cutoffs, so the 220 Hz cut must weaken it to under a quarter of
    // what the 40 Hz cut leaves, a gap of 12 dB.
    const auto x = tv::engine::test::sine(60.0f, 0.3f, 48000.0f, 48000);
    const double thin_rms = tv::engine::test::rms(run(a, thin, x), 24000);
    const double full_rms = tv::engine::test::rms(run(b, full, x), 24000);
    EXPECT_LT(thin_rms, full_rms * 0.25);
}

}  // namespace

#include "engine/modules/cab_module.hpp"

#include "engine/cabinet_impulse.hpp"
#include "fx/cabinet/convolver.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/simd_level.hpp"
#include "module_test_support.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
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

std::vector<float> run(CabModule& cab, const Controls& controls, std::vector<float> x) {
    tv::engine::test::prepare(cab, controls);
    cab.process_mono(x);
    return x;
}

TEST(CabModule, CustomModelWithoutAResponseSoundsLikeModelZero) {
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
    EXPECT_EQ(run(b, Controls(ModuleKind::Cab).set("model", -2), x), run(a, Controls(ModuleKind::Cab).set("model", 0), x));
}

TEST(CabModule, SwapImpulseHandsBackThePreviousConvolverWithoutAllocating) {
    CabModule cab(1024, 48000);
    const std::vector<float> unit{1.0f};
    auto first = std::make_unique<tv::fx::Convolver>(unit, 128);
    auto second = std::make_unique<tv::fx::Convolver>(unit, 128);
    tv::fx::Convolver* first_raw = first.get();

    std::unique_ptr<tv::fx::Convolver> none, back;
    {
        tv::test::AllocationCounter counter;
        none = cab.swap_impulse(std::move(first));
        back = cab.swap_impulse(std::move(second));
        EXPECT_EQ(counter.allocations(), 0u);
    }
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
    const auto x = tv::engine::test::sine(60.0f, 0.3f, 48000.0f, 48000);
    const double thin_rms = tv::engine::test::rms(run(a, thin, x), 24000);
    const double full_rms = tv::engine::test::rms(run(b, full, x), 24000);
    EXPECT_LT(thin_rms, full_rms * 0.25);
}

// The sections run as lanes of one vector, each lane behind the one before; that
// must give the one-section-at-a-time chain's bits for any split into calls (even
// calls shorter than the lanes' lag), on every path, and a section whose output
// overflows must clear its memory as ModuleBiquad does.
TEST(CabModule, ToneSectionsGiveTheChainsBitsForAnySplit) {
    using tv::engine::ModuleBiquad;
    std::array<ModuleBiquad, 4> tone;
    tone[0].set(tv::fx::highpass_biquad(72.0, 48000.0, 0.707));
    tone[1].set(tv::fx::lowpass_biquad(6600.0, 48000.0, 0.707));
    tone[2].set(tv::fx::peaking_biquad(104.0, 3.3, 48000.0, 1.1));
    tone[3].set(tv::fx::high_shelf_biquad(4000.0, -6.0, 48000.0, 0.707));
    std::array<ModuleBiquad, 4> unstable = tone;
    unstable[3].a1 = -2.2f;  // grows until its output overflows, clears, grows again
    unstable[3].a2 = 1.3f;

    auto x = guitar_like(6000);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[101] = std::numeric_limits<float>::infinity();
    x[2000] = 3.0e38f;
    x[2001] = -3.0e38f;
    const std::array<std::size_t, 14> sizes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 64, 100, 1000};

    for (const std::array<ModuleBiquad, 4>* const design_of : {&tone, &unstable}) {
        const std::array<ModuleBiquad, 4>& design = *design_of;
        std::array<ModuleBiquad, 4> chain = design;
        std::vector<float> expected = x;
        for (float& v : expected) {
            for (ModuleBiquad& s : chain) v = s.process(v);
        }
        std::size_t clears = 0;
        for (std::size_t i = 1; i < expected.size(); ++i) {
            clears += expected[i] == 0.0f && expected[i - 1] != 0.0f;
        }
        for (const tv::fx::SimdLevel level : tv::fx::available_simd_levels()) {
            tv::fx::force_simd_level(level);
            std::array<ModuleBiquad, 4> lanes = design;
            ModuleBiquad* const sections[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
            std::vector<float> y = x;
            for (std::size_t at = 0, k = 0; at < y.size(); ++k) {
                const std::size_t n = std::min(sizes[k % sizes.size()], y.size() - at);
                tv::engine::run_cab_tone_sections(sections, std::span<float>(y).subspan(at, n));
                at += n;
            }
            for (std::size_t i = 0; i < y.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << tv::fx::simd_level_name(level) << " sample " << i;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(lanes[k].y1, chain[k].y1);
                EXPECT_EQ(lanes[k].x2, chain[k].x2);
            }
        }
        tv::fx::force_simd_level(tv::fx::detected_simd_level());
        if (design_of == &unstable) {
            EXPECT_GT(clears, 2u);
        }
    }
}

}  // namespace

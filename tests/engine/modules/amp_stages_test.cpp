#include "engine/modules/amp_module.hpp"

#include "drive_test_support.hpp"
#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

namespace tv::engine {
namespace {

constexpr float kRate = 48000.0f;
using test::ModuleControls;

// A note and a hit, then silence with a click every 12000 samples, then very faint noise.
// After each click the coupling memories decay through the flush level (below 1e-30) one
// band after another, so runs where stage 1 is silent meet memories that are partly 0.
std::vector<float> stage_signal() {
    std::vector<float> x = test::sine(196.0, kRate, 6000, 0.6);
    const std::vector<float> hit = test::noise(1500, 1.0f, 77u);
    x.insert(x.end(), hit.begin(), hit.end());
    x.resize(x.size() + 50000, 0.0f);
    for (std::size_t i = 10000; i < x.size(); i += 12000) x[i] = 0.05f;
    const std::vector<float> faint = test::noise(3000, 1e-25f, 78u);
    x.insert(x.end(), faint.begin(), faint.end());
    return x;
}

std::vector<float> run_amp(int model, const std::vector<float>& input, std::size_t block) {
    AmpModule amp(kRate);
    ModuleControls(ModuleKind::Amp, {{"model", static_cast<float>(model)}, {"gain", 8}}).apply(amp);
    amp.reset();
    std::vector<float> x = input;
    test::process_in_blocks(amp, x, block);
    return x;
}

// The 4x stages run a block in runs; where a run goes quiet, or a coupling memory falls
// below the flush level inside it, the work is skipped or done again. Blocks of 1 sample
// make every sample its own run, so any of that giving other values than the whole-block
// run shows as a difference in bits. The next run's bias envelope is stepped beside the
// current run's cascades, and the first run's beside the second run's input cascade; blocks
// of 65, 80 and 300 end in a short run that covers it only in part.
TEST(AmpStages, BlockSizeDoesNotChangeTheBits) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    const std::vector<float> input = stage_signal();
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        fx::force_simd_level(level);
        for (int model = 0; model < 8; ++model) {
            const std::vector<float> whole = run_amp(model, input, 128);
            for (std::size_t block : {1u, 37u, 65u, 80u, 300u}) {
                SCOPED_TRACE(testing::Message() << "path " << fx::simd_level_name(level) << " model " << model
                                                << " block " << block);
                const std::vector<float> split = run_amp(model, input, block);
                std::size_t first = 0;
                while (first < whole.size() && std::memcmp(&whole[first], &split[first], sizeof(float)) == 0) ++first;
                EXPECT_EQ(first, whole.size()) << "first difference at " << first;
            }
        }
    }
}

TEST(AmpStages, TailRingsOutThenStaysExactlySilent) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    std::vector<float> input = test::sine(196.0, kRate, 6000, 0.6);
    input.resize(6000 + 96000, 0.0f);
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        fx::force_simd_level(level);
        for (int model = 0; model < 8; ++model) {
            SCOPED_TRACE(testing::Message() << "path " << fx::simd_level_name(level) << " model " << model);
            const std::vector<float> x = run_amp(model, input, 128);
            EXPECT_GT(test::peak_abs(std::span<const float>(x).subspan(6000, 100)), 1e-6f);
            EXPECT_EQ(test::peak_abs(std::span<const float>(x).last(24000)), 0.0f);
        }
    }
}

// After a note has rung out the amp is back at rest to the bit, so a click then gives the
// same output as a click into an amp just reset: the skipped quiet runs left nothing behind.
TEST(AmpStages, AfterRingingOutAClickSoundsAsFromReset) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    std::vector<float> click(4096, 0.0f);
    click[0] = 0.3f;
    click[1] = -0.2f;
    std::vector<float> played = test::sine(196.0, kRate, 6016, 0.6);
    played.resize(6016 + 128 * 800, 0.0f);
    const std::size_t at = played.size();
    played.insert(played.end(), click.begin(), click.end());
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        fx::force_simd_level(level);
        for (int model = 0; model < 8; ++model) {
            SCOPED_TRACE(testing::Message() << "path " << fx::simd_level_name(level) << " model " << model);
            const std::vector<float> fresh = run_amp(model, click, 128);
            const std::vector<float> after = run_amp(model, played, 128);
            ASSERT_GT(test::peak_abs(fresh), 1e-3f);
            EXPECT_EQ(std::memcmp(fresh.data(), after.data() + at, fresh.size() * sizeof(float)), 0);
        }
    }
}

// The AVX-512 path regroups the coupling bands' steps (two steps of four per vector) and
// widens the curve, keeping every operation of each sample: its output is the AVX2 path's
// to the bit, block size and flushes included.
TEST(AmpStages, TheAvx512PathGivesTheAvx2Bits) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    if (fx::detected_simd_level() < fx::SimdLevel::Avx512) GTEST_SKIP() << "no AVX-512 on this CPU";
    const std::vector<float> input = stage_signal();
    for (int model = 0; model < 8; ++model) {
        for (std::size_t block : {37u, 128u}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " block " << block);
            fx::force_simd_level(fx::SimdLevel::Avx2);
            const std::vector<float> narrow = run_amp(model, input, block);
            fx::force_simd_level(fx::SimdLevel::Avx512);
            const std::vector<float> wide = run_amp(model, input, block);
            std::size_t first = 0;
            while (first < wide.size() && std::memcmp(&wide[first], &narrow[first], sizeof(float)) == 0) ++first;
            EXPECT_EQ(first, wide.size()) << "first difference at " << first;
        }
    }
}

}  // namespace
}  // namespace tv::engine

#include "fx/drive/tube_curve.hpp"

#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tv::fx {
namespace {

// The curve straight from its formula, in double precision with the maths library.
double reference_curve(float u) {
    if (u >= 0.0f) {
        const double v = static_cast<double>(1.15f) * u;
        const double p = 1.45f;
        const double q = 0.6896551f;
        // The second form keeps huge swings at 1.
        if (v <= 1.0) return v / std::pow(1.0 + std::pow(v, p), q);
        return 1.0 / std::pow(std::pow(v, -p) + 1.0, q);
    }
    const double v = static_cast<double>(-0.82f) * u;
    return static_cast<double>(-1.08f) * v / std::sqrt(1.0 + v * v);
}

// Inputs from silence through tiny, ordinary and huge swings of both signs.
std::vector<float> sweep() {
    std::vector<float> u{0.0f, -0.0f, 1e-38f, -1e-38f, 1e-12f, -1e-12f, 0.14f, 0.12f, -0.36f, 1e30f, -1e30f, 3e38f,
                         -3e38f};
    for (double x = -60.0; x <= 60.0; x += 0.00731) u.push_back(static_cast<float>(x));
    for (double e = -30.0; e <= 30.0; e += 0.0173) {
        u.push_back(static_cast<float>(std::pow(10.0, e)));
        u.push_back(static_cast<float>(-std::pow(10.0, e)));
    }
    // Every float around the switch of forms (1.15u = 1) and a share of the bias range.
    for (float v = 0.86f; v < 0.88f; v = std::nextafter(v, 1.0f)) u.push_back(v);
    for (float v = 0.06f; v < 0.2f; v = std::nextafter(v, 1.0f))
        if (std::bit_cast<std::uint32_t>(v) % 7 == 0) u.push_back(v);
    while (u.size() % 4 != 0) u.push_back(0.5f);
    return u;
}

// Error in units of the float spacing at the reference value (the subnormal spacing below
// the normal range).
double error_in_ulps(float got, double want) {
    if (want == 0.0) return got == 0.0f ? 0.0 : std::numeric_limits<double>::infinity();
    const double ulp = std::ldexp(1.0, std::max(std::ilogb(want), -126) - 23);
    return std::fabs(got - want) / ulp;
}

template <typename F>
void on_every_path(F&& body) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    for (SimdLevel level : available_simd_levels()) {
        SCOPED_TRACE(std::string("path ") + std::string(simd_level_name(level)));
        force_simd_level(level);
        body();
    }
}

// The curve runs in single precision: a few roundings of the float steps, each weighted by
// how much the curve passes on.
constexpr double kCurveSteps = 3.5;

TEST(TubeCurve, EveryPathStaysWithinAFewStepsOfTheExactCurve) {
    const std::vector<float> u = sweep();
    on_every_path([&] {
        std::vector<float> out(u.size());
        tube_curve(u.data(), out.data(), u.size());
        for (std::size_t i = 0; i < u.size(); ++i) {
            ASSERT_LE(error_in_ulps(out[i], reference_curve(u[i])), kCurveSteps) << "u = " << u[i];
        }
        EXPECT_EQ(out[0], 0.0f);  // silence stays silence
    });
}

// The amp subtracts the curve at a stage's bias from the curve of the stage's samples, so
// silence is exactly 0 only if a float's curve does not depend on where it sits in the run.
TEST(TubeCurve, AFloatsCurveIsTheSameAtEveryPositionOfAnyRun) {
    const std::vector<float> probes{0.14f, -0.36f, 0.12f, 0.06f, 0.2f, 0.8695652f, -3.0f, 1e-20f};
    on_every_path([&] {
        for (const float p : probes) {
            SCOPED_TRACE(p);
            std::array<float, 4> single{p, p, p, p};
            tube_curve(single.data(), single.data(), single.size());
            for (std::size_t n = 4; n <= 20; n += 4) {
                for (std::size_t at = 0; at < n; ++at) {
                    std::vector<float> run(n);
                    for (std::size_t i = 0; i < n; ++i) run[i] = 0.37f * static_cast<float>(i) - 2.0f;
                    run[at] = p;
                    tube_curve(run.data(), run.data(), n);  // in place, as the amp runs it
                    ASSERT_EQ(run[at], single[0]) << "n = " << n << ", at " << at;
                }
            }
        }
    });
}

TEST(TubeCurve, InfiniteSwingsSitOnTheAsymptotes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> u{inf, -inf, 1e35f, -1e35f, nan, -nan, 3e38f, -3e38f};
    on_every_path([&] {
        std::vector<float> out(u.size());
        tube_curve(u.data(), out.data(), u.size());
        EXPECT_FLOAT_EQ(out[0], 1.0f);
        EXPECT_FLOAT_EQ(out[1], -1.08f);
        EXPECT_FLOAT_EQ(out[2], 1.0f);
        EXPECT_FLOAT_EQ(out[3], -1.08f);
        // NaN falls on the negative side's asymptote, so a stage never passes it on.
        EXPECT_FLOAT_EQ(out[4], -1.08f);
        EXPECT_FLOAT_EQ(out[5], -1.08f);
        EXPECT_FLOAT_EQ(out[6], 1.0f);
        EXPECT_FLOAT_EQ(out[7], -1.08f);
    });
}

TEST(TubeCurve, TanhStaysWithinOneStepOfTheLibrary) {
    std::vector<float> x{0.0f, 1e-30f, -1e-30f, 1e-7f, 0.0624f, 0.0626f, -0.0626f, 40.0f, -40.0f};
    for (double v = -12.0; v <= 12.0; v += 0.00419) x.push_back(static_cast<float>(v));
    while (x.size() % 4 != 0) x.push_back(0.25f);
    on_every_path([&] {
        std::vector<float> out(x.size());
        tanh_run(x.data(), out.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_LE(error_in_ulps(out[i], std::tanh(static_cast<double>(x[i]))), 1.0) << "x = " << x[i];
        }
    });
}

// The AVX-512 clones run the AVX2 bodies on wider vectors: the same value for every float,
// so the amp sounds the same to the bit on both. Run lengths that leave a part vector too.
TEST(TubeCurve, TheAvx512PathGivesTheAvx2Bits) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    if (detected_simd_level() < SimdLevel::Avx512) GTEST_SKIP() << "no AVX-512 on this CPU";
    std::vector<float> u = sweep();
    for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN(), 1e-45f, -1e-45f})
        u.push_back(v);
    while (u.size() % 4 != 0) u.push_back(0.25f);
    using Run = void (*)(const float*, float*, std::size_t);
    for (const auto& [name, run] : {std::pair<const char*, Run>{"curve", tube_curve}, {"tanh", tanh_run}}) {
        for (std::size_t n : {u.size(), std::size_t{4}, std::size_t{12}, std::size_t{20}}) {
            SCOPED_TRACE(testing::Message() << name << " n = " << n);
            std::vector<float> narrow(n);
            std::vector<float> wide(n);
            force_simd_level(SimdLevel::Avx2);
            run(u.data(), narrow.data(), n);
            force_simd_level(SimdLevel::Avx512);
            run(u.data(), wide.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(wide[i]), std::bit_cast<std::uint32_t>(narrow[i]))
                    << "u = " << u[i];
            }
        }
    }
}

}  // namespace
}  // namespace tv::fx

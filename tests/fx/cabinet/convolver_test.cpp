/*
 * Checks that convolving a stream in place gives the same samples as the textbook sum, however the
 * stream is cut into calls. The helpers make repeatable noise, compute the reference in double
 * precision and feed a convolver in runs of a chosen length. A convolver carries its past input
 * from call to call, so comparisons start from a new instance or from one that has been reset. The
 * last test forces the available SIMD levels in turn and compares raw bytes of convolver and
 * transform results between them.
 */
#include "fx/cabinet/convolver.hpp"
#include "fx/dsp/prepared_fft.hpp"
#include "fx/dsp/simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tv_test/alloc_counter.hpp"
#include "forced_simd_level.hpp"

namespace {

using tv::fx::Convolver;

// A linear congruential generator with wrapping 32-bit arithmetic, so a seed gives the same
// sequence on each run. The top 24 bits divided by 2^23 lie in [0, 2), and subtracting 1 gives
// samples in [-1, 1). A positive decay_samples shapes them into a fading response: sample i is
// scaled by exp(-i / decay_samples).
std::vector<float> noise(std::size_t n, std::uint32_t seed, float decay_samples = 0.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        if (decay_samples > 0.0f) x *= std::exp(-static_cast<float>(i) / decay_samples);
        v[i] = x;
    }
    return v;
}

// Reference: full linear convolution, truncated to the input length, in double.
std::vector<double> direct_convolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        // The first outputs have fewer past samples than the response has taps. Capping at n + 1
        // keeps the unsigned n - k from wrapping: at n = 2 only h[0] to h[2] are used. An empty
        // response leaves zeros.
        const std::size_t taps = std::min(h.size(), n + 1);
        for (std::size_t k = 0; k < taps; ++k) sum += static_cast<double>(h[k]) * x[n - k];
        y[n] = sum;
    }
    return y;
}

// Feeds the signal in runs of `run` samples (0: all at once).
std::vector<float> run_through(Convolver& conv, std::vector<float> signal, std::size_t run) {
    // Zero needs its own branch, since a step of 0 would never advance the loop below. The signal
    // is taken by value because process overwrites it, so the caller's input stays usable for the
    // next comparison.
    if (run == 0) {
        conv.process(signal);
        return signal;
    }
    for (std::size_t at = 0; at < signal.size(); at += run) {
        // The last run may be shorter: 3000 samples in runs of 7 end with a run of 4.
        conv.process(std::span<float>(signal).subspan(at, std::min(run, signal.size() - at)));
    }
    return signal;
}

TEST(Convolver, BlockSizeIsTheClampedPowerOfTwo) {
    struct Case {
        std::size_t requested;
        std::size_t block;
    };
    // Requests round up to a power of two and are held between 16 and 4096, so 17 becomes 32 and
    // 5000 becomes 4096.
    for (const auto& c : std::vector<Case>{{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 128}, {128, 128},
                                           {4096, 4096}, {5000, 4096}}) {
        EXPECT_EQ(Convolver({}, c.requested).block_size(), c.block) << c.requested;
    }
    const auto ir = noise(8192, 1);
    const Convolver conv(ir, 128);
    // 8192 taps fill 64 blocks of 128, yet the count is 63: one block's worth of the response is
    // not counted as a partition.
    EXPECT_EQ(conv.partition_count(), 63u);
    EXPECT_EQ(conv.ir_len(), 8192u);
}

TEST(Convolver, EqualsDirectConvolutionForAnyLengthAndSplit) {
    struct Case {
        std::size_t block;
        std::size_t ir_len;
    };
    const std::vector<Case> cases = {{128, 0},    {128, 1},    {128, 128}, {128, 129}, {128, 5000},
                                     {128, 8192}, {16, 5000},  {64, 2048}, {256, 8192}, {512, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("P " + std::to_string(c.block) + ", taps " + std::to_string(c.ir_len));
        const auto ir = noise(c.ir_len, static_cast<std::uint32_t>(c.ir_len) + 3, 1500.0f);
        // Longer than the response by a few blocks, ending inside a block.
        const auto input = noise(c.ir_len + 3 * c.block + 37, 99);
        const auto want = direct_convolution(input, ir);
        // Input samples are at most 1 in size, so an output can't exceed the sum of the absolute
        // taps. The tolerance grows with that sum, and the starting 1.0 keeps it above zero for an
        // empty response.
        double scale = 1.0;
        for (float v : ir) scale += std::abs(v);
        const double tolerance = 2e-6 * scale;

        Convolver whole(ir, c.block);
        const auto reference = run_through(whole, input, 0);
        for (std::size_t n = 0; n < input.size(); ++n) {
            ASSERT_NEAR(reference[n], want[n], tolerance) << "sample " << n;
        }
        for (std::size_t run : {1u, 7u, 300u}) {
            Convolver split(ir, c.block);
            // Splitting must not alter a single sample, so this compares exactly where the check
            // against the reference allows rounding. Runs of 7 drift across the block boundaries,
            // and runs of 300 span more than two blocks of 128.
            EXPECT_EQ(run_through(split, input, run), reference) << "runs of " << run;
        }
    }
}

TEST(Convolver, SingleTapDelaysExactly) {
    struct Case {
        std::size_t block;
        std::size_t tap;
    };
    // Just after the block, inside the block beyond the direct FIR's taps, and
    // in the far partitions of small blocks.
    for (const Case c : {Case{128, 133}, Case{256, 70}, Case{256, 255}, Case{64, 69},
                         Case{1024, 64}, Case{64, 600}, Case{16, 300}}) {
        std::vector<float> ir(c.tap + 1, 0.0f);
        ir[c.tap] = 1.0f;
        Convolver conv(ir, c.block);
        const auto input = noise(3000, 5);
        const auto out = run_through(conv, input, 7);
        for (std::size_t n = 0; n < input.size(); ++n) {
            // With the only tap at 133, output 133 is input 0 and the 133 outputs before it are
            // zero.
            const float want = n >= c.tap ? input[n - c.tap] : 0.0f;
            ASSERT_NEAR(out[n], want, 1e-6f) << "P " << c.block << ", tap " << c.tap << ", sample " << n;
        }
    }
}

TEST(Convolver, UnitImpulsePassesThroughAndSilentResponsesStaySilent) {
    const auto input = noise(3000, 8);
    std::vector<float> unit(5000, 0.0f);
    unit[0] = 1.0f;
    Convolver pass(unit, 128);
    // Exact equality holds only if the 4999 zero taps after the first add no rounding residue to
    // the output.
    EXPECT_EQ(run_through(pass, input, 0), input);

    for (std::size_t len : {0u, 3000u}) {
        Convolver silent(std::vector<float>(len, 0.0f), 128);
        EXPECT_EQ(run_through(silent, input, 0), std::vector<float>(input.size(), 0.0f)) << len;
    }
}

TEST(Convolver, ResetBehavesLikeANewConvolver) {
    const auto ir = noise(1000, 21, 300.0f);
    const auto warm_up = noise(777, 4);
    const auto input = noise(1500, 6);
    Convolver fresh(ir, 64);
    const auto want = run_through(fresh, input, 0);

    Convolver used(ir, 64);
    // 777 samples are 12 blocks of 64 plus 9, so reset has to clear a partly filled block as well
    // as the older history.
    run_through(used, warm_up, 0);
    used.reset();
    EXPECT_EQ(run_through(used, input, 0), want);
}

TEST(Convolver, ProcessAndResetDoNotAllocate) {
    const auto ir = noise(8192, 2, 2000.0f);
    for (std::size_t block : {128u, 64u, 512u}) {
        Convolver conv(ir, block);
        auto signal = noise(4096, 9);
        // Created after the convolver and the signal, so that their own allocations stay out of
        // the count. The calls below cover whole blocks, an empty span and a run that stops inside
        // a block.
        tv::test::AllocationCounter counter;
        conv.process(signal);
        conv.process(std::span<float>(signal).subspan(0, 0));
        conv.reset();
        conv.process(std::span<float>(signal).subspan(0, 300));
        EXPECT_EQ(counter.allocations(), 0u) << block;
    }
}

}  // namespace

namespace tv::fx {
namespace {

// Every vector path this CPU has gives the scalar path's exact bits, for the
// convolver (head and tail) and for both directions of both transforms.
TEST(VectorPaths, ConvolverAndTransformMatchTheScalarPathBitForBit) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    const std::vector<float> ir = noise(8192, 11, 2000.0f);
    const std::vector<float> x = noise(20000, 12);
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<float>> spectra;
    for (SimdLevel level : available_simd_levels()) {
        // Forced before the convolver and transforms are built, so the level holds for their
        // construction as well as their processing.
        force_simd_level(level);
        for (std::size_t block : {16u, 128u, 512u}) {
            Convolver conv(ir, block);
            std::vector<float> y = x;
            // Uneven runs cross block boundaries everywhere.
            for (std::size_t pos = 0, k = 0; pos < y.size(); ++k) {
                // Run lengths go 1, 38, 75 and so on up to 297, then wrap to 34, and the remaining
                // length caps the last one.
                const std::size_t n = std::min<std::size_t>(y.size() - pos, 1 + (k * 37) % 300);
                conv.process(std::span<float>(y.data() + pos, n));
                pos += n;
            }
            outputs.push_back(std::move(y));
        }
        PreparedFft fft(4096);
        std::vector<float> re(x.begin(), x.begin() + 4096), im(x.begin() + 4096, x.begin() + 8192);
        fft.forward(re, im);
        // Stored as copies here, because the inverse below works in the same two arrays.
        spectra.push_back(re);
        spectra.push_back(im);
        fft.inverse(re, im);
        spectra.push_back(re);

        PreparedRealFft real(4096);
        std::vector<float> bins_re(real.bins()), bins_im(real.bins()), back(4096);
        real.forward(std::span<const float>(x.data(), 3000), bins_re, bins_im);
        spectra.push_back(bins_re);
        spectra.push_back(bins_im);
        real.inverse(bins_re, bins_im, back);
        spectra.push_back(back);
    }
    // Each level adds three outputs, one per block size, and six spectra in a fixed order. The
    // index modulo that count finds the matching result of the first level: output 4 is compared
    // with output 1, both with block 128. Change these counts together with the pushes above.
    const std::size_t per_level_out = 3;
    const std::size_t per_level_spec = 6;
    for (std::size_t i = per_level_out; i < outputs.size(); ++i) {
        // Comparing bytes, four per float, also tells -0 from +0, which == would accept as equal.
        EXPECT_EQ(0, std::memcmp(outputs[i].data(), outputs[i % per_level_out].data(), outputs[i].size() * 4))
            << "convolver run " << i;
    }
    for (std::size_t i = per_level_spec; i < spectra.size(); ++i) {
        EXPECT_EQ(0, std::memcmp(spectra[i].data(), spectra[i % per_level_spec].data(), spectra[i].size() * 4))
            << "transform run " << i;
    }
}

}  // namespace
}  // namespace tv::fx

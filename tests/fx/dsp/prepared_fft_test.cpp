/*
 * Checks a complex FFT on split real and imaginary arrays, and a real-input FFT, against a
 * transform computed straight from the definition. The complex one builds twiddle and swap tables
 * for a fixed power-of-two size, then works in place; its budgeted form spreads one forward
 * transform over many calls, with an FftProgress remembering the position. The real one returns n
 * / 2 + 1 bins in an order given by bin_of. The inverses scale differently: the complex one
 * divides by n, the real one does not.
 */
#include "fx/dsp/prepared_fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::FftProgress;
using tv::fx::PreparedFft;

// re and im must have equal length; the reference transform takes its size from re alone.
struct Signal {
    std::vector<float> re;
    std::vector<float> im;
};

Signal noise(std::size_t n, std::uint32_t seed) {
    Signal s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same signal
        // everywhere.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps them to the
        // range from -1 up to, but not including, 1.
        s.re[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        s.im[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return s;
}

// Reference transform straight from the definition, in double precision.
std::vector<std::complex<double>> naive_dft(const Signal& s, double sign) {
    const std::size_t n = s.re.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n keeps the angle within one turn, where it is most precise:
            // for n = 8, k = 3, t = 5, 15 becomes 7. A sign of -1 gives the forward transform and
            // +1 the inverse without its 1/n.
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
            sum += std::complex<double>(s.re[t], s.im[t]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

std::size_t count_swaps_by_brute_force(std::size_t n) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (unsigned b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        // Counts each exchange once, from its smaller index, and skips indices that are their own
        // reversal. For n = 8 that leaves 1 with 4 and 3 with 6, so 2.
        if (i < r) ++count;
    }
    return count;
}

TEST(PreparedFft, TableLengthsMatchTheBuiltTables) {
    for (std::size_t n : {2u, 4u, 8u, 16u, 256u, 512u, 4096u, 8192u}) {
        SCOPED_TRACE(n);
        const auto lengths = tv::fx::prepared_fft_table_lengths(n);
        const PreparedFft fft(n);
        // The stages hold 1, 2, 4 and so on up to n / 2 twiddles, which add up to n - 1.
        EXPECT_EQ(lengths.cos, n - 1);
        EXPECT_EQ(lengths.sin, n - 1);
        EXPECT_EQ(lengths.swaps, count_swaps_by_brute_force(n));
        EXPECT_EQ(fft.cos_table().size(), lengths.cos);
        EXPECT_EQ(fft.sin_table().size(), lengths.sin);
        ASSERT_EQ(fft.swaps().size(), lengths.swaps);
        // Rising first indices, each below its partner, rule out a pair listed twice; a repeated
        // swap would undo itself.
        for (std::size_t i = 1; i < fft.swaps().size(); ++i) {
            EXPECT_LT(fft.swaps()[i - 1].first, fft.swaps()[i].first);
            EXPECT_LT(fft.swaps()[i].first, fft.swaps()[i].second);
        }
    }
    // 16 of the 256 eight-bit indices read the same reversed, which leaves (256 - 16) / 2 = 120
    // pairs.
    EXPECT_EQ(tv::fx::prepared_fft_table_lengths(256).swaps, 120u);
}

TEST(PreparedFft, StageTablesHoldTheirTwiddles) {
    const std::size_t n = 64;
    const PreparedFft fft(n);
    for (std::size_t h = 1; h < n; h *= 2) {
        for (std::size_t j = 0; j < h; ++j) {
            const double angle = std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
            // The widest stage comes first: for n = 64, h = 32 starts at 0, h = 16 at 32 and h = 1
            // at 62, the last entry. Sines are stored for positive angles, whatever the transform
            // direction.
            EXPECT_NEAR(fft.cos_table()[n - 2 * h + j], std::cos(angle), 1e-6) << h << " " << j;
            EXPECT_NEAR(fft.sin_table()[n - 2 * h + j], std::sin(angle), 1e-6) << h << " " << j;
        }
    }
}

TEST(PreparedFft, MatchesTheNaiveDftBothWays) {
    for (std::size_t n : {2u, 4u, 8u, 32u, 256u, 1024u}) {
        SCOPED_TRACE(n);
        const PreparedFft fft(n);
        const Signal input = noise(n, static_cast<std::uint32_t>(n));
        // Forward outputs are sums of n terms, so their error allowance grows with n. The inverse
        // divides by n and gets a fixed one.
        const double tolerance = 2e-6 * static_cast<double>(n);

        Signal forward = input;
        fft.forward(forward.re, forward.im);
        const auto want_forward = naive_dft(input, -1.0);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(forward.re[k], want_forward[k].real(), tolerance) << k;
            EXPECT_NEAR(forward.im[k], want_forward[k].imag(), tolerance) << k;
        }

        Signal inverse = input;
        fft.inverse(inverse.re, inverse.im);
        const auto want_inverse = naive_dft(input, 1.0);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(inverse.re[k], want_inverse[k].real() / static_cast<double>(n), 2e-6) << k;
            EXPECT_NEAR(inverse.im[k], want_inverse[k].imag() / static_cast<double>(n), 2e-6) << k;
        }

        Signal round_trip = input;
        fft.forward(round_trip.re, round_trip.im);
        fft.inverse(round_trip.re, round_trip.im);
        for (std::size_t t = 0; t < n; ++t) {
            EXPECT_NEAR(round_trip.re[t], input.re[t], 1e-5) << t;
            EXPECT_NEAR(round_trip.im[t], input.im[t], 1e-5) << t;
        }
    }
}

TEST(PreparedFft, ImpulseAtZeroGivesOnesExactly) {
    const std::size_t n = 512;
    const PreparedFft fft(n);
    std::vector<float> re(n, 0.0f);
    std::vector<float> im(n, 0.0f);
    re[0] = 1.0f;
    fft.forward(re, im);
    // Exact equality holds because every butterfly only adds zeros to the single 1, so nothing is
    // rounded.
    EXPECT_EQ(re, std::vector<float>(n, 1.0f));
    EXPECT_EQ(im, std::vector<float>(n, 0.0f));
}

TEST(PreparedFft, TransformsDoNotAllocate) {
    const PreparedFft fft(1024);
    Signal s = noise(1024, 3);
    FftProgress progress;
    tv::test::AllocationCounter counter;
    fft.forward(s.re, s.im);
    fft.inverse(s.re, s.im);
    // The call does the work and returns true when the transform is complete, so the body stays
    // empty.
    while (!fft.forward_budgeted(s.re, s.im, progress, 128)) {
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(PreparedFftBudgeted, OneUnitPerCallFinishesAfterSwapsAndButterflies) {
    const std::size_t n = 256;
    const PreparedFft fft(n);
    const Signal input = noise(n, 11);
    Signal whole = input;
    fft.forward(whole.re, whole.im);

    Signal sliced = input;
    // A new progress object starts at the beginning; the same one, and the same arrays, must go to
    // every call until it reports completion.
    FftProgress progress;
    std::size_t calls = 0;
    bool done = false;
    while (!done) {
        done = fft.forward_budgeted(sliced.re, sliced.im, progress, 1);
        ++calls;
        ASSERT_LE(calls, 10000u);
    }
    // 120 swaps plus 8 stages of 128 butterflies, one unit per call, make 1144 calls. The call
    // that does the last unit already returns true.
    EXPECT_EQ(calls, 120u + 8u * 128u);
    // Slicing must not change the arithmetic, so the results are compared without tolerance.
    EXPECT_EQ(sliced.re, whole.re);
    EXPECT_EQ(sliced.im, whole.im);

    // Finished transforms stay finished and untouched.
    EXPECT_TRUE(fft.forward_budgeted(sliced.re, sliced.im, progress, 50));
    EXPECT_EQ(sliced.re, whole.re);
}

TEST(PreparedFftBudgeted, AnyBudgetGivesTheSameResultAsForward) {
    for (std::size_t n : {2u, 16u, 1024u}) {
        const PreparedFft fft(n);
        const Signal input = noise(n, static_cast<std::uint32_t>(n) + 5);
        Signal whole = input;
        fft.forward(whole.re, whole.im);
        // The largest size_t is included because adding it to a running count would wrap around.
        for (std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{128},
                                   std::size_t{100000}, std::numeric_limits<std::size_t>::max()}) {
            SCOPED_TRACE(std::to_string(n) + " / " + std::to_string(budget));
            Signal sliced = input;
            FftProgress progress;
            // A zero budget does no work and never finishes, so the loop below would not end; the
            // data is checked as unchanged instead.
            if (budget == 0) {
                EXPECT_FALSE(fft.forward_budgeted(sliced.re, sliced.im, progress, 0));
                EXPECT_EQ(sliced.re, input.re);
                continue;
            }
            std::size_t calls = 0;
            while (!fft.forward_budgeted(sliced.re, sliced.im, progress, budget)) ASSERT_LT(++calls, 100000u);
            EXPECT_EQ(sliced.re, whole.re);
            EXPECT_EQ(sliced.im, whole.im);
        }
    }
}

// The real transform against the definition: every size from the plain path to
// the transposed one, full and zero-padded input, and back again.
TEST(PreparedRealFft, MatchesTheNaiveDftAndInvertsForAnyUsedLength) {
    for (std::size_t n : {2u, 4u, 8u, 64u, 128u, 256u, 2048u}) {
        const tv::fx::PreparedRealFft fft(n);
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        // Every bin appears at exactly one position.
        std::vector<int> seen(fft.bins(), 0);
        for (std::size_t p = 0; p < fft.bins(); ++p) ++seen[fft.bin_of(p)];
        EXPECT_EQ(seen, std::vector<int>(fft.bins(), 1)) << n;

        // For n = 2048 these are 2048, 513, 1024 and 1 samples: full, odd and just past a quarter,
        // half, and a single one.
        for (std::size_t used : {n, n / 4 + 1, n / 2, std::size_t{1}}) {
            SCOPED_TRACE(std::to_string(n) + " / " + std::to_string(used));
            Signal input = noise(n, static_cast<std::uint32_t>(n + used));
            std::fill(input.im.begin(), input.im.end(), 0.0f);
            std::fill(input.re.begin() + static_cast<std::ptrdiff_t>(used), input.re.end(), 0.0f);
            const auto want = naive_dft(input, -1.0);
            std::vector<float> re(fft.bins()), im(fft.bins());
            // Only the used samples are passed, while the reference saw zeros after them, so the
            // transform has to treat the missing tail as zero.
            fft.forward(std::span<const float>(input.re.data(), used), re, im);
            const double tolerance = 2e-6 * static_cast<double>(n);
            for (std::size_t p = 0; p < fft.bins(); ++p) {
                const std::size_t k = fft.bin_of(p);
                ASSERT_NEAR(re[p], want[k].real(), tolerance) << "bin " << k;
                ASSERT_NEAR(im[p], want[k].imag(), tolerance) << "bin " << k;
            }
            // Back, unscaled, and a window of the output from an even offset.
            std::vector<float> back(n);
            fft.inverse(re, im, back);
            for (std::size_t t = 0; t < n; ++t) {
                // The result is n times the input, so the tolerance scales with n and also with
                // the number of stages.
                ASSERT_NEAR(back[t], input.re[t] * static_cast<float>(n), 1e-5 * static_cast<double>(n) * std::log2(2.0 * n)) << t;
            }
            // The spectrum is computed again, so the second inverse does not depend on the first
            // leaving re and im intact.
            fft.forward(std::span<const float>(input.re.data(), used), re, im);
            std::vector<float> second_half(n / 2);
            // The subtraction keeps the offset even: n = 2 gives 1 - 1 = 0, and larger sizes
            // simply start at n / 2.
            fft.inverse(re, im, second_half, n / 2 - (n / 2) % 2);
            for (std::size_t t = 0; t < second_half.size(); ++t) {
                ASSERT_EQ(second_half[t], back[n / 2 - (n / 2) % 2 + t]) << t;
            }
        }
    }
}

TEST(PreparedRealFft, AProductOfSpectraIsACircularConvolution) {
    const std::size_t n = 512;
    const tv::fx::PreparedRealFft fft(n);
    const Signal a = noise(n, 21);
    const Signal b = noise(n, 22);
    std::vector<float> ar(fft.bins()), ai(fft.bins()), br(fft.bins()), bi(fft.bins());
    fft.forward(a.re, ar, ai);
    fft.forward(b.re, br, bi);
    for (std::size_t p = 0; p < fft.bins(); ++p) {
        // Both parts are computed before either is stored, because the imaginary part still needs
        // the old ar[p]. Both spectra share one bin order, so bin_of is not needed.
        const float r = ar[p] * br[p] - ai[p] * bi[p];
        const float i = ar[p] * bi[p] + ai[p] * br[p];
        ar[p] = r;
        ai[p] = i;
    }
    std::vector<float> y(n);
    fft.inverse(ar, ai, y);
    for (std::size_t t = 0; t < n; t += 7) {
        double want = 0.0;
        // Adding n before subtracting u keeps the unsigned index from wrapping below zero. Indices
        // past the start come round from the end, as circular convolution requires.
        for (std::size_t u = 0; u < n; ++u) want += double{a.re[u]} * b.re[(t + n - u) % n];
        ASSERT_NEAR(y[t] / static_cast<double>(n), want, 2e-4) << t;
    }
}

TEST(PreparedRealFft, TransformsDoNotAllocate) {
    const tv::fx::PreparedRealFft fft(1024);
    const Signal s = noise(1024, 3);
    std::vector<float> re(fft.bins()), im(fft.bins()), out(1024);
    tv::test::AllocationCounter counter;
    fft.forward(s.re, re, im);
    fft.inverse(re, im, out);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(PreparedFftDeathTest, RefusesSizesTheCodeShouldNeverAsk) {
    EXPECT_DEATH(PreparedFft(0), "FFT size must be a power of two >= 2");
    EXPECT_DEATH(PreparedFft(1), "FFT size must be a power of two >= 2");
    EXPECT_DEATH(PreparedFft(12), "FFT size must be a power of two >= 2");
    EXPECT_DEATH(tv::fx::prepared_fft_table_lengths(3), "FFT size must be a power of two >= 2");
    // 2^33 is a power of two, so it passes the first check and reaches the size limit. Asking for
    // the lengths alone avoids building tables of that size.
    EXPECT_DEATH(tv::fx::prepared_fft_table_lengths(std::size_t{1} << 33), "FFT size must fit the bit-reversal table");
}

}  // namespace

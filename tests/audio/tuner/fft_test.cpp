/*
 * Checks an in-place power-of-two FFT and a windowed magnitude spectrum against slow
 * double-precision sums written out here. Inputs come from seeded generators, so a failure can be
 * repeated. The transform tests keep or compute what they expect before calling radix2_fft,
 * because it overwrites both the real and the imaginary vector. The spectrum tests compare the
 * vector returned by hann_magnitudes with the reference bin by bin, and check edge sizes and
 * silent input by bin count and exact zeros.
 */
#include "audio/tuner/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using tv::audio::hann_magnitudes;
using tv::audio::radix2_fft;

// Textbook DFT in double precision, the reference for the fast transform.
std::vector<std::complex<double>> naive_dft(const std::vector<float>& re, const std::vector<float>& im,
                                            bool inverse) {
    const std::size_t n = re.size();
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the angle within one turn, where sine and cosine lose
            // the least precision; whole turns do not change the result.
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((j * k) % n) /
                                 static_cast<double>(n);
            sum += std::complex<double>(re[j], im[j]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

// The mapping from generator to float may differ between standard libraries, so tests must compare
// with a computed reference and not with fixed values.
std::vector<float> random_values(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(Radix2Fft, SmallWorkedTransforms) {
    struct Case {
        std::vector<float> re, im;
        std::vector<float> want_re, want_im;
    };
    // The second case fixes the sign of the exponent: an impulse at index 1 gives exp(-2 pi i k /
    // 4), which is 1, -i, -1, i, so the imaginary part of bin 1 is -1. An inverse transform would
    // give +1 there.
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, -1, 0, 1}},
        {{1, 1}, {0, 0}, {2, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        auto re = c.re;
        auto im = c.im;
        radix2_fft(re, im, false);
        for (std::size_t k = 0; k < re.size(); ++k) {
            EXPECT_NEAR(re[k], c.want_re[k], 1e-6f) << "bin " << k;
            EXPECT_NEAR(im[k], c.want_im[k], 1e-6f) << "bin " << k;
        }
    }
}

TEST(Radix2Fft, MatchesNaiveDftBothDirections) {
    for (std::size_t n : {2u, 4u, 8u, 64u, 512u, 2048u}) {
        for (bool inverse : {false, true}) {
            auto re = random_values(n, static_cast<unsigned>(n) * 2 + inverse);
            auto im = random_values(n, static_cast<unsigned>(n) * 2 + inverse + 1000);
            // The reference has to be taken first, since the next call replaces re and im with the
            // spectrum.
            const auto want = naive_dft(re, im, inverse);
            radix2_fft(re, im, inverse);
            // Single-precision error grows about with sqrt(n) log n for unit inputs.
            const double tolerance = 1e-6 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n) * 4.0;
            // For n = 2048 the tolerance is 1e-6 * 45.25 * 12 * 4, about 0.0022.
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_NEAR(re[k], want[k].real(), tolerance) << "n " << n << " bin " << k;
                ASSERT_NEAR(im[k], want[k].imag(), tolerance) << "n " << n << " bin " << k;
            }
        }
    }
}

// The inverse applies no 1/n factor, so a round trip returns the input times 1024. Callers that
// want the original values must divide by the length themselves.
TEST(Radix2Fft, ForwardThenInverseScalesByLength) {
    const std::size_t n = 1024;
    const auto original = random_values(n, 7);
    auto re = original;
    std::vector<float> im(n, 0.0f);
    radix2_fft(re, im, false);
    radix2_fft(re, im, true);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(re[i], original[i] * static_cast<float>(n), 2e-3f);
        ASSERT_NEAR(im[i], 0.0f, 2e-3f);
    }
}

TEST(Radix2Fft, LengthsZeroAndOneAreUnchanged) {
    std::vector<float> re, im;
    radix2_fft(re, im, false);
    EXPECT_TRUE(re.empty());
    std::vector<float> re1{0.25f}, im1{-2.0f};
    radix2_fft(re1, im1, false);
    EXPECT_EQ(re1[0], 0.25f);
    EXPECT_EQ(im1[0], -2.0f);
}

// EXPECT_DEATH runs the call in a child process and matches its error output as a regular
// expression, hence the escaped parentheses. Each call breaks one precondition: 3 and 3 agree in
// length, while 4 and 2 are both powers of two.
TEST(Radix2FftDeathTest, BrokenPreconditionsStopWithMessage) {
    std::vector<float> re3(3), im3(3);
    EXPECT_DEATH(radix2_fft(re3, im3, false), "FFT length must be a power of two \\(or 0/1\\), got 3");
    std::vector<float> re4(4), im2(2);
    EXPECT_DEATH(radix2_fft(re4, im2, false), "FFT real and imaginary slices must have equal length");
}

// Mean removal and a symmetric Hann window over the used samples, then a plain
// DFT: the reference for the windowed magnitude spectrum.
std::vector<double> reference_hann_magnitudes(const std::vector<float>& samples, std::size_t n) {
    const std::size_t m = std::min(n, samples.size());
    std::vector<double> out(n / 2 + 1, 0.0);
    // Without this return the mean of no samples would be 0 / 0, and NaN would fill the spectrum.
    if (m == 0) return out;
    double mean = 0.0;
    for (std::size_t i = 0; i < m; ++i) mean += samples[i];
    mean /= static_cast<double>(m);
    // With one sample m - 1 is 0, and the window would divide 0 by 0. A span of 1 gives cos(0) = 1
    // and so a weight of 0.
    const double span = m == 1 ? 1.0 : static_cast<double>(m - 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            // Dividing by m - 1 puts a zero at both ends: five samples get the weights 0, 0.5, 1,
            // 0.5, 0.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / span);
            sum += (samples[i] - mean) * w *
                   std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>((i * k) % n) /
                                       static_cast<double>(n));
        }
        out[k] = std::abs(sum);
    }
    return out;
}

TEST(HannMagnitudes, LengthsAndSilentCases) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::size_t size;
        std::size_t want_count;
        bool all_zero;
    };
    // A requested size is rounded up to a power of two, at least 2, and N / 2 + 1 bins come back:
    // 3 becomes 4 and gives 3 bins. A false all_zero means just that the values go unchecked.
    const Case cases[] = {
        {"size 0 uses N = 2", random_values(8, 1), 0, 2, false},
        {"size 1 uses N = 2", random_values(8, 2), 1, 2, false},
        {"size 2", random_values(8, 3), 2, 2, false},
        {"size 3 uses N = 4", random_values(8, 4), 3, 3, false},
        {"size 1024", random_values(1000, 5), 1024, 513, false},
        {"constant input, mean removed", std::vector<float>(100, 0.5f), 256, 129, true},
        {"no samples", {}, 1024, 513, true},
        {"one sample: window is 0 there", {0.8f}, 16, 9, true},
    };
    for (const Case& c : cases) {
        const auto mags = hann_magnitudes(c.samples, c.size);
        ASSERT_EQ(mags.size(), c.want_count) << c.what;
        if (c.all_zero) {
            for (float m : mags) EXPECT_EQ(m, 0.0f) << c.what;
        }
    }
}

TEST(HannMagnitudes, MatchesWindowedNaiveDft) {
    struct Case {
        std::size_t sample_count, size;
    };
    // Fewer samples than the transform (zero padding, window over the samples
    // only), exactly as many, and more (only the first N are used).
    for (const Case c : {Case{300, 512}, Case{256, 256}, Case{700, 256}, Case{5, 8}}) {
        auto samples = random_values(c.sample_count, static_cast<unsigned>(c.sample_count));
        for (float& s : samples) s += 0.3f;  // an offset the mean removal must hide
        // The reference uses the size as N without rounding it up, so sizes in this table must be
        // powers of two.
        const auto want = reference_hann_magnitudes(samples, c.size);
        const auto got = hann_magnitudes(samples, c.size);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            // The allowance grows with the square root of the size, from about 0.0006 at 8 to
            // 0.0045 at 512.
            ASSERT_NEAR(got[k], want[k], 2e-4 * std::sqrt(static_cast<double>(c.size)))
                << c.sample_count << " samples, size " << c.size << ", bin " << k;
        }
    }
}

}  // namespace

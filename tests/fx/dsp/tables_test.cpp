/*
 * Checks the numeric helpers behind windowing and resampling-style filtering against outside
 * references: the standard library's Bessel function, the symmetry and sum of a Hann window, and
 * the frequency response computed directly from the sinc taps.
 */
#include "fx/dsp/tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace tv::fx {
namespace {

TEST(Tables, BesselI0MatchesTheLibrary) {
    for (double x : {0.0, 0.5, 1.0, 3.0, 7.0, 8.0, 12.0}) {
        const double ref = std::cyl_bessel_i(0.0, x);
        EXPECT_NEAR(bessel_i0(x), ref, ref * 1e-11) << x;
    }
    EXPECT_EQ(bessel_i0(0.0), 1.0);
}

// Periodic means w[i] equals w[n - i], with no second zero at the end: for n = 4 the values are 0,
// 0.5, 1, 0.5 and their sum is 2.
TEST(Tables, HannWindowIsPeriodic) {
    for (std::size_t n : {4u, 8u, 64u, 1023u}) {
        const std::vector<float> w = fill_hann_window(n);
        ASSERT_EQ(w.size(), n);
        EXPECT_EQ(w[0], 0.0f);
        // An odd length has no sample at the peak.
        if (n % 2 == 0) {
            EXPECT_EQ(w[n / 2], 1.0f);
        }
        double sum = 0.0;
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_NEAR(w[i], w[n - i], 1e-6f) << n << " " << i;
            sum += w[i];
        }
        EXPECT_NEAR(sum, n / 2.0, 1e-4);  // periodic Hann averages exactly one half
    }
    EXPECT_TRUE(fill_hann_window(0).empty());
}

TEST(Tables, SincKernelIsAKaiserLowPass) {
    const std::vector<float> h = fill_sinc_kernel(79, 39.0f, bessel_i0(kSincKernelBeta));
    ASSERT_EQ(h.size(), 79u);
    // The sinc is 1 at its centre, index (79 - 1) / 2 = 39, so that tap is the cut-off itself as a
    // fraction of Nyquist.
    EXPECT_NEAR(h[39], 0.435f, 1e-7f);
    EXPECT_LT(std::fabs(h[0]), 1e-5f);  // window edge: I0(0) / I0(7) times a small sinc lobe
    for (std::size_t i = 0; i < 39; ++i) EXPECT_NEAR(h[i], h[78 - i], 1e-8f) << i;

    // Naive DTFT of the taps: unity passband, half amplitude at the cut-off, deep stopband.
    auto gain = [&](double fraction_of_nyquist) {
        std::complex<double> acc{0.0, 0.0};
        for (std::size_t n = 0; n < h.size(); ++n)
            acc += static_cast<double>(h[n]) * std::polar(1.0, -std::numbers::pi * fraction_of_nyquist * n);
        return std::abs(acc);
    };
    EXPECT_NEAR(gain(0.0), 1.00005, 2e-5);
    EXPECT_NEAR(gain(0.2), 1.0, 1e-3);
    EXPECT_NEAR(gain(0.435), 0.5, 0.01);
    EXPECT_LT(20.0 * std::log10(gain(0.6)), -60.0);
    EXPECT_LT(20.0 * std::log10(gain(0.9)), -60.0);
}

}  // namespace
}  // namespace tv::fx

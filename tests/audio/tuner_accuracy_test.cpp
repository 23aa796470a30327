#include "audio/tuner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using tv::audio::TunerAnalyzer;

constexpr double kRate = 48000.0;

// Karplus-Strong plucked string: one period of the string's shape circulating
// through a delay line, a two-point average (half a sample of delay, the
// string's damping) and a first-order all-pass that supplies the fractional part
// of the period, so the pitch is exact rather than stepped to whole samples.
// The starting shape is a string plucked at a fifth of its length (partial n
// weighted sin(n pi / 5) / n^2) with a little noise from the pick.
std::vector<float> pluck(double hz, double seconds, unsigned seed) {
    const double period = kRate / hz;
    const double integer_part = std::floor(period - 0.5 - 0.1);
    const double fraction = period - 0.5 - integer_part;  // 0.1 .. 1.1
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    const std::size_t length = static_cast<std::size_t>(integer_part);

    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pick_noise(-0.02, 0.02);
    std::vector<double> line(length);
    for (std::size_t k = 0; k < length; ++k) {
        double x = 0.0;
        for (int n = 1; n <= 40; ++n) {
            x += std::sin(n * std::numbers::pi * 0.2) / (n * n) *
                 std::sin(2.0 * std::numbers::pi * n * static_cast<double>(k) / static_cast<double>(length));
        }
        line[k] = 0.3 * x + pick_noise(rng);
    }

    std::normal_distribution<double> hiss(0.0, 3e-4);  // pickup and interface noise
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    std::size_t index = 0;
    double previous = 0.0;
    double ap_in = 0.0;
    double ap_out = 0.0;
    const double loss = 0.9985;
    for (float& sample : out) {
        const double current = line[index];
        const double averaged = 0.5 * (current + previous) * loss;
        previous = current;
        const double tuned = allpass * averaged + ap_in - allpass * ap_out;
        ap_in = averaged;
        ap_out = tuned;
        line[index] = tuned;
        index = index + 1 == length ? 0 : index + 1;
        sample = static_cast<float>(current + hiss(rng));
    }
    return out;
}

struct StringResult {
    bool named_correctly = true;
    double seconds_to_stable = -1.0;
    double median_cents_error = 0.0;
};

// Feeds the tone in device-sized chunks with the clock following the samples,
// as the window thread would see it, and collects every analysis after the
// reading first settled on the expected note.
StringResult listen(const std::vector<float>& samples, int midi, double detune_cents) {
    auto now = std::make_shared<TunerAnalyzer::TimePoint>();
    const auto start = *now;
    TunerAnalyzer tuner([now] { return *now; });
    StringResult result;
    std::vector<double> errors;
    constexpr std::size_t kChunk = 256;
    auto last_run = tuner.last_run();
    for (std::size_t done = 0; done < samples.size(); done += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - done);
        *now = start + std::chrono::nanoseconds(static_cast<long long>(
                           static_cast<double>(done + n) * 1e9 / kRate));
        tuner.push_samples(std::span<const float>(samples.data() + done, n));
        if (tuner.last_run() == last_run) continue;
        last_run = tuner.last_run();
        const auto& reading = tuner.current();
        if (result.seconds_to_stable < 0.0) {
            if (reading && reading->midi == midi) {
                result.seconds_to_stable = static_cast<double>(done + n) / kRate;
            } else {
                continue;
            }
        }
        if (!reading || reading->midi != midi) {
            result.named_correctly = false;
            continue;
        }
        errors.push_back(std::abs(static_cast<double>(reading->cents) - detune_cents));
    }
    if (result.seconds_to_stable < 0.0) result.named_correctly = false;
    if (!errors.empty()) {
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        result.median_cents_error = errors[errors.size() / 2];
    }
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(TunerAccuracy, PluckedOpenStringsAndDetunedNotes) {
    struct String {
        const char* name;
        int midi;
    };
    const String strings[] = {{"E2", 40}, {"A2", 45}, {"D3", 50}, {"G3", 55}, {"B3", 59}, {"E4", 64}};
    const double detunes[] = {0.0, -9.0, -4.0, 3.0, 7.0, 15.0};

    std::vector<double> errors;
    std::vector<double> times;
    double worst_error = 0.0;
    unsigned seed = 1;
    for (const String& s : strings) {
        for (double detune : detunes) {
            const double hz = 440.0 * std::pow(2.0, (s.midi - 69 + detune / 100.0) / 12.0);
            const auto result = listen(pluck(hz, 1.5, seed++), s.midi, detune);
            EXPECT_TRUE(result.named_correctly) << s.name << " " << detune << " cents";
            // On steady sines the interpolated peak of the 4x zero-padded Hann
            // spectrum is off by at most 0.45 cents at the low E (a bin is 61 cents
            // there) and less on every higher string; a decaying string with pick
            // noise may add a little.
            EXPECT_LT(result.median_cents_error, 1.0) << s.name << " " << detune << " cents";
            // The first analysis sees the note, the second one 90 ms later shows it.
            EXPECT_LT(result.seconds_to_stable, 0.2) << s.name << " " << detune << " cents";
            errors.push_back(result.median_cents_error);
            times.push_back(result.seconds_to_stable);
            worst_error = std::max(worst_error, result.median_cents_error);
        }
    }
    std::printf("all strings: median error %.3f cents (worst %.3f), median time to stable %.3f s (worst %.3f)\n",
                median(errors), worst_error, median(times), *std::max_element(times.begin(), times.end()));
}

}  // namespace

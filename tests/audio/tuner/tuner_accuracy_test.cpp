#include "audio/tuner/tuner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tv::audio::TunerAnalyzer;

constexpr double kRate = 48000.0;

// Lets an excited delay line ring: averaging loop filter with loss, all-pass tuning of
// the fractional period, plus pickup and interface noise.
std::vector<float> ring_string(std::vector<double>& line, double allpass, double loss, double seconds,
                               std::mt19937& rng) {
    std::normal_distribution<double> hiss(0.0, 3e-4);
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    const std::size_t length = line.size();
    std::size_t index = 0;
    double previous = 0.0;
    double ap_in = 0.0;
    double ap_out = 0.0;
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

    return ring_string(line, allpass, 0.9985, seconds, rng);
}

// One analysis as the window thread sees it: when it ran and what the tuner showed.
struct Shown {
    double seconds = 0.0;
    std::optional<tv::audio::TunerReading> reading;
};

// Feeds the tone in device-sized chunks with the clock following the samples,
// as the window thread would see it, and records what every analysis showed.
std::vector<Shown> listen(const std::vector<float>& samples) {
    auto now = std::make_shared<TunerAnalyzer::TimePoint>();
    const auto start = *now;
    TunerAnalyzer tuner([now] { return *now; });
    std::vector<Shown> shown;
    constexpr std::size_t kChunk = 256;
    auto last_run = tuner.last_run();
    for (std::size_t done = 0; done < samples.size(); done += kChunk) {
        const std::size_t n = std::min(kChunk, samples.size() - done);
        *now = start + std::chrono::nanoseconds(static_cast<long long>(
                           static_cast<double>(done + n) * 1e9 / kRate));
        tuner.push_samples(std::span<const float>(samples.data() + done, n));
        if (tuner.last_run() == last_run) continue;
        last_run = tuner.last_run();
        shown.push_back({static_cast<double>(done + n) / kRate, tuner.current()});
    }
    return shown;
}

struct StringResult {
    bool named_correctly = true;
    double seconds_to_stable = -1.0;
    double median_cents_error = 0.0;
};

// Every analysis after the reading first settled on the expected note.
StringResult judge(const std::vector<Shown>& shown, int midi, double detune_cents) {
    StringResult result;
    std::vector<double> errors;
    for (const Shown& s : shown) {
        const auto& reading = s.reading;
        if (result.seconds_to_stable < 0.0) {
            if (reading && reading->midi == midi) {
                result.seconds_to_stable = s.seconds;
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
            const auto result = judge(listen(pluck(hz, 1.5, seed++)), s.midi, detune);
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


// A string excited by noise rather than a clean shape, so that from seed to
// seed a different partial is the strongest: a one-pole low-pass on white noise
// sets how bright the pluck is (0 bright .. 1 dull). The period is made exact by
// giving the all-pass the phase delay that the loop lacks at the fundamental
// itself. `even_boost` adds the shape shifted by half a period, which raises the
// even partials by 1 + g and lowers the odd ones (the fundamental) by 1 - g.
struct NoisePluck {
    double hz = 0.0;
    unsigned seed = 0;
    double dullness = 0.0;
    double even_boost = 0.0;
};

std::vector<float> noise_pluck(const NoisePluck& p, double seconds) {
    const double period = kRate / p.hz;
    const double integer_part = std::floor(period - 0.5 - 0.1);
    const double tau = period - 0.5 - integer_part;  // 0.1 .. 1.1 samples for the all-pass
    const double w = 2.0 * std::numbers::pi * p.hz / kRate;
    const double allpass = std::sin(w * (1.0 - tau) / 2.0) / std::sin(w * (1.0 + tau) / 2.0);
    const std::size_t length = static_cast<std::size_t>(integer_part);

    std::mt19937 rng(p.seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    std::vector<double> shape(length);
    double state = 0.0;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass only settles the filter
        for (double& x : shape) {
            state += (1.0 - p.dullness) * (white(rng) - state);
            x = state;
        }
    }
    std::vector<double> line(length);
    for (std::size_t k = 0; k < length; ++k) {
        line[k] = shape[k] + p.even_boost * shape[(k + length / 2) % length];
    }
    double mean = 0.0;
    for (double x : line) mean += x / static_cast<double>(length);
    double peak = 0.0;
    for (double& x : line) {
        x -= mean;
        peak = std::max(peak, std::abs(x));
    }
    for (double& x : line) x *= 0.4 / peak;

    return ring_string(line, allpass, 0.999, seconds, rng);
}

// When the reading first came within 5 cents of the string and stayed there;
// negative when it never did.
double seconds_to_stable_within(const std::vector<Shown>& shown, int midi, double detune_cents,
                                double cents) {
    double since = -1.0;
    for (const Shown& s : shown) {
        const bool close = s.reading && s.reading->midi == midi &&
                           std::abs(static_cast<double>(s.reading->cents) - detune_cents) <= cents;
        if (!close) {
            since = -1.0;
        } else if (since < 0.0) {
            since = s.seconds;
        }
    }
    return since;
}

TEST(TunerAccuracy, NoisePluckedStringsNameTheirFundamental) {
    struct String {
        const char* name;
        int midi;
    };
    const String strings[] = {{"E2", 40}, {"A2", 45}, {"D3", 50}, {"G3", 55}, {"B3", 59}, {"E4", 64}};
    const double detunes[] = {0.0, -3.0, 3.0, -20.0, 20.0};
    struct Pluck {
        const char* name;
        double dullness;
        double even_boost;
    };
    const Pluck plucks[] = {{"bright", 0.6, 0.0}, {"soft", 0.9, 0.0}, {"strong 2nd", 0.6, 0.6}};

    std::vector<double> errors;
    double worst_time = 0.0;
    int wrong = 0;
    int cases = 0;
    for (const String& s : strings) {
        for (const Pluck& kind : plucks) {
            if (kind.even_boost > 0.0 && s.midi != 40) continue;  // the low E only
            for (double detune : detunes) {
                for (unsigned seed = 1; seed <= 4; ++seed) {
                    const double hz = 440.0 * std::pow(2.0, (s.midi - 69 + detune / 100.0) / 12.0);
                    const auto shown = listen(noise_pluck({hz, seed, kind.dullness, kind.even_boost}, 1.0));
                    const auto label = std::string(s.name) + " " + kind.name + " " + std::to_string(detune) +
                                       " cents, seed " + std::to_string(seed);
                    ++cases;
                    bool started = false;
                    bool all_right = true;
                    for (const Shown& r : shown) {
                        started = started || r.reading.has_value();
                        if (!started) continue;
                        if (!r.reading || r.reading->midi != s.midi) {
                            all_right = false;
                            continue;
                        }
                        errors.push_back(std::abs(static_cast<double>(r.reading->cents) - detune));
                    }
                    if (!all_right) ++wrong;
                    EXPECT_TRUE(started && all_right) << label;
                    const double stable = seconds_to_stable_within(shown, s.midi, detune, 5.0);
                    EXPECT_GE(stable, 0.0) << label;
                    EXPECT_LE(stable, 0.2) << label;
                    worst_time = std::max(worst_time, stable);
                }
            }
        }
    }
    const double median_error = median(errors);
    EXPECT_LE(median_error, 0.1);
    std::printf("%d plucks, %d misnamed; median error %.3f cents over %zu readings, "
                "worst time to stable %.3f s\n",
                cases, wrong, median_error, errors.size(), worst_time);
}

}  // namespace

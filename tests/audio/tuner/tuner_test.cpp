/*
 * Tests the tuner in three layers: a single reading from a block, the stabilizer that decides
 * which note is shown, and the analyzer that buffers samples and runs both on a timer. Time comes
 * from a clock moved by hand, so the 90 ms interval is tested to the millisecond without waiting.
 * An analysis runs inside push_samples, so a test has to advance the clock first and then push,
 * even an empty block, to see a result. A note needs two such rounds before current() returns it.
 */
#include "audio/tuner/tuner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tv::audio::estimate_tuner_reading;
using tv::audio::TunerAnalyzer;
using tv::audio::TunerReading;
using tv::audio::TunerStabilizer;

// A clock the test moves by hand.
struct FakeClock {
    // The time is held through a shared pointer so that the fixture and the analyzer's clock
    // function see the same value. It starts at the clock's epoch.
    std::shared_ptr<TunerAnalyzer::TimePoint> now = std::make_shared<TunerAnalyzer::TimePoint>();
    TunerAnalyzer::Clock source() const {
        // The function captures its own copy of the pointer and not this object, so it stays valid
        // even if the FakeClock is moved or destroyed.
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds ms) { *now += ms; }
};

// Partials are summed in double and converted once per sample, so there is a single rounding
// however many partials are given.
std::vector<float> tone(std::initializer_list<std::pair<double, double>> partials, std::size_t count,
                        double rate = 48000.0) {
    std::vector<float> out(count, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        double x = 0.0;
        for (const auto& [hz, amplitude] : partials) {
            x += amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        }
        out[i] = static_cast<float>(x);
    }
    return out;
}

std::vector<float> sine(double hz, double amplitude, std::size_t count, double rate = 48000.0) {
    return tone({{hz, amplitude}}, count, rate);
}

TEST(EstimateTunerReading, NamesAnInBandTone) {
    const auto reading = estimate_tuner_reading(sine(440.0, 0.1, 8192), 48000);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->note, "A");
    EXPECT_EQ(reading->octave, 4);
    EXPECT_EQ(reading->midi, 69);
    EXPECT_NEAR(reading->cents, 0.0f, 1.0f);
    EXPECT_GE(reading->confidence, 0.2f);
}

TEST(EstimateTunerReading, GatesAndLimits) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint32_t rate;
        bool named;
    };
    // The tones for 7999 and 8000 Hz are generated at those rates, so they are true 440 Hz signals
    // and just the rate decides. For the mixed tones the shares by amplitude are 0.05 / 0.55 =
    // 0.09 and 0.05 / 0.15 = 0.33, on either side of 0.28. By squared amplitude the second would
    // be 0.2 and fall below the limit.
    const Case cases[] = {
        {"1023 loud samples are too few", sine(440.0, 0.5, 1023), 48000, false},
        {"rate 7999", sine(440.0, 0.5, 8192, 7999.0), 7999, false},
        {"rate 8000", sine(440.0, 0.5, 8192, 8000.0), 8000, true},
        {"silence", std::vector<float>(8192, 0.0f), 48000, false},
        {"too quiet", sine(440.0, 0.003, 8192), 48000, false},
        {"5000 Hz lies outside the guitar band", sine(5000.0, 0.5, 8192), 48000, false},
        // The same 440 Hz partial, with an out-of-band partial that carries most,
        // or only a part, of the energy.
        {"in-band share below 0.28", tone({{440.0, 0.05}, {5000.0, 0.5}}, 8192), 48000, false},
        {"in-band share above 0.28", tone({{440.0, 0.05}, {5000.0, 0.1}}, 8192), 48000, true},
        {"below the lowest note", sine(40.0, 0.5, 8192), 48000, false},
    };
    for (const Case& c : cases) {
        const auto reading = estimate_tuner_reading(c.samples, c.rate);
        EXPECT_EQ(reading.has_value(), c.named) << c.what;
        // Each case expected to give a reading contains 440 Hz, hence the fixed 69. An unexpected
        // reading is already reported by the check above.
        if (reading && c.named) {
            EXPECT_EQ(reading->midi, 69) << c.what;
        }
    }
}

// A NaN turns any sum it enters into NaN, so left in place it would spread to the mean, the level
// and the bins computed from that stretch.
TEST(EstimateTunerReading, NonFiniteSamplesDoNotSpoilTheBlock) {
    auto samples = sine(440.0, 0.2, 8192);
    samples[3000] = std::numeric_limits<float>::quiet_NaN();
    samples[3001] = std::numeric_limits<float>::quiet_NaN();
    const auto reading = estimate_tuner_reading(samples, 48000);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->midi, 69);
}

// Usable for notes 30 to 90. Outside them from_frequency refuses the frequency, and the empty
// result would look like silence to the stabilizer.
std::optional<TunerReading> note(int midi) {
    // Any in-tune frequency of that note.
    return TunerReading::from_frequency(static_cast<float>(440.0 * std::pow(2.0, (midi - 69) / 12.0)), 0.8f);
}

TEST(TunerStabilizer, NewNotesNeedTwoAgreeingAnalyses) {
    constexpr int A = 69, C = 60, none = -1;
    struct Case {
        const char* what;
        std::vector<int> inputs;  // midi or none
        std::vector<int> shown;
    };
    // Silence is a candidate like any note, and a change of candidate restarts the count. In the
    // alternating case C and silence keep replacing each other, so neither is seen twice running
    // and A stays. In the last case C is seen once, 62 replaces it with a count of one, and the
    // next 62 is shown.
    const Case cases[] = {
        {"first note shows at its second sighting", {A, A, A}, {none, A, A}},
        {"C once then A keeps A", {A, A, C, A}, {none, A, A, A}},
        {"C twice shows C", {A, A, C, C}, {none, A, A, C}},
        {"two silent analyses clear", {A, A, none, none}, {none, A, A, none}},
        {"one silent analysis then A keeps A", {A, A, none, A}, {none, A, A, A}},
        {"alternating notes never settle", {A, A, C, none, C, none}, {none, A, A, A, A, A}},
        {"a third note restarts the count", {A, A, C, 62, 62}, {none, A, A, A, 62}},
    };
    for (const Case& c : cases) {
        // The candidate and the shown note carry over between updates, so each case needs a fresh
        // stabilizer.
        TunerStabilizer stabilizer;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            const auto shown = stabilizer.update(c.inputs[i] == none ? std::nullopt : note(c.inputs[i]));
            const int got = shown ? shown->midi : none;
            EXPECT_EQ(got, c.shown[i]) << c.what << ", step " << i;
        }
    }
}

TEST(TunerStabilizer, HeldNoteFollowsTheInputAtOnce) {
    TunerStabilizer stabilizer;
    stabilizer.update(TunerReading::from_frequency(440.0f, 0.5f));
    stabilizer.update(TunerReading::from_frequency(440.0f, 0.5f));
    // The count applies to a change of note and not to movement within one: 442 Hz is still A,
    // 7.85 cents sharp. Exact equality on frequency and confidence rules out averaging with the
    // earlier readings.
    const auto shown = stabilizer.update(TunerReading::from_frequency(442.0f, 0.7f));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frequency, 442.0f);
    EXPECT_EQ(shown->confidence, 0.7f);
    EXPECT_NEAR(shown->cents, 7.85f, 0.01f);
}

class TunerAnalyzerTest : public ::testing::Test {
protected:
    // The clock must be declared before the tuner, because members are initialized in declaration
    // order and the tuner's initializer calls clock.source().
    FakeClock clock;
    TunerAnalyzer tuner{clock.source()};
};

TEST_F(TunerAnalyzerTest, StartsEmptyAt48k) {
    EXPECT_EQ(tuner.sample_rate(), 48000u);
    EXPECT_TRUE(tuner.samples().empty());
    EXPECT_FALSE(tuner.current());
    // The creation time counts as the last run, so the first analysis comes 90 ms after creation
    // and not at the first push.
    EXPECT_EQ(tuner.last_run(), *clock.now);
}

TEST_F(TunerAnalyzerTest, KeepsTheNewest8192Samples) {
    std::vector<float> ramp(10000);
    // Each sample holds its own index, exact in a float, so the front value tells how many were
    // dropped: 10000 - 8192 = 1808. Three more samples move it to 1811.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    tuner.push_samples(ramp);
    ASSERT_EQ(tuner.samples().size(), 8192u);
    EXPECT_EQ(tuner.samples().front(), 1808.0f);
    EXPECT_EQ(tuner.samples().back(), 9999.0f);

    const std::vector<float> more{-1.0f, -2.0f, -3.0f};
    tuner.push_samples(more);
    ASSERT_EQ(tuner.samples().size(), 8192u);
    EXPECT_EQ(tuner.samples().front(), 1811.0f);
    EXPECT_EQ(tuner.samples().back(), -3.0f);
}

TEST_F(TunerAnalyzerTest, AnalysesAtMostEvery90ms) {
    const auto a4 = sine(440.0, 0.1, 8192);
    const auto start = *clock.now;

    clock.advance(50ms);
    tuner.push_samples(a4);
    EXPECT_EQ(tuner.last_run(), start) << "50 ms after creation: no analysis";

    clock.advance(40ms);  // 90 ms
    tuner.push_samples({});
    EXPECT_EQ(tuner.last_run(), start + 90ms) << "an empty push still analyses";
    EXPECT_FALSE(tuner.current()) << "first sighting of A";

    clock.advance(50ms);
    tuner.push_samples({});
    EXPECT_EQ(tuner.last_run(), start + 90ms);
    EXPECT_FALSE(tuner.current());

    // The interval is measured from the last analysis, and 90 ms exactly is enough: 89 ms does
    // nothing, and one more millisecond triggers the second sighting.
    clock.advance(39ms);  // 179 ms: 89 ms since the last analysis
    tuner.push_samples({});
    EXPECT_FALSE(tuner.current());

    clock.advance(1ms);
    tuner.push_samples({});
    EXPECT_EQ(tuner.last_run(), start + 180ms);
    ASSERT_TRUE(tuner.current());
    EXPECT_EQ(tuner.current()->note, "A");
    EXPECT_EQ(tuner.current()->octave, 4);
    EXPECT_EQ(tuner.current()->midi, 69);
    EXPECT_NEAR(tuner.current()->cents, 0.0f, 1.0f);
}

TEST_F(TunerAnalyzerTest, QuietInputClearsAfterTwoAnalyses) {
    tuner.push_samples(sine(440.0, 0.1, 8192));
    for (int i = 0; i < 2; ++i) {
        clock.advance(90ms);
        tuner.push_samples({});
    }
    ASSERT_TRUE(tuner.current());
    // A full 8192 zeros push the whole tone out of the buffer. A shorter block would leave part of
    // it behind for the next analyses to find.
    const std::vector<float> silence(8192, 0.0f);
    clock.advance(90ms);
    tuner.push_samples(silence);
    EXPECT_TRUE(tuner.current());
    clock.advance(90ms);
    tuner.push_samples({});
    EXPECT_FALSE(tuner.current());
}

TEST_F(TunerAnalyzerTest, SampleRateChangeEmptiesTheTuner) {
    tuner.push_samples(sine(440.0, 0.1, 8192));
    for (int i = 0; i < 2; ++i) {
        clock.advance(90ms);
        tuner.push_samples({});
    }
    ASSERT_TRUE(tuner.current());
    const auto last_run = tuner.last_run();

    tuner.set_sample_rate(48000);
    EXPECT_TRUE(tuner.current()) << "the same rate changes nothing";
    EXPECT_EQ(tuner.samples().size(), 8192u);

    // A real rate change drops the samples and the shown note, since old samples would be read at
    // the wrong pitch. The time of the last run is kept, so the change does not bring the next
    // analysis forward.
    tuner.set_sample_rate(44100);
    EXPECT_EQ(tuner.sample_rate(), 44100u);
    EXPECT_FALSE(tuner.current());
    EXPECT_TRUE(tuner.samples().empty());
    EXPECT_EQ(tuner.last_run(), last_run);

    // The candidate went too: a note needs two fresh sightings again.
    tuner.push_samples(sine(440.0, 0.1, 8192, 44100.0));
    clock.advance(90ms);
    tuner.push_samples({});
    EXPECT_FALSE(tuner.current());
    clock.advance(90ms);
    tuner.push_samples({});
    ASSERT_TRUE(tuner.current());
    EXPECT_EQ(tuner.current()->midi, 69);

    tuner.set_sample_rate(44100);
    EXPECT_TRUE(tuner.current());
    // The rate has a floor of 8000, so 0 becomes 8000. As that differs from 44100, it counts as a
    // change and clears the reading.
    tuner.set_sample_rate(0);
    EXPECT_EQ(tuner.sample_rate(), 8000u);
    EXPECT_FALSE(tuner.current());
}

}  // namespace

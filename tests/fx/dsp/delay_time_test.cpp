#include "fx/dsp/delay_time.hpp"

#include <gtest/gtest.h>

namespace tv::fx {
namespace {

TEST(DelayTime, SamplesFromFreeOrSyncedTime) {
    struct Case {
        double time_ms, beats, tempo_bpm, rate;
        double samples;
    };
    const Case cases[] = {
        {350.0, 0.0, 120.0, 48000.0, 16800.0},    // free time
        {350.0, 1.0, 120.0, 48000.0, 24000.0},    // one beat at 120 BPM is 500 ms
        {0.0, 8.0, 40.0, 48000.0, 96000.0},       // 12 s clamps to 2000 ms
        {0.0, 1.0, 0.0, 48000.0, 96000.0},        // zero tempo gives the ceiling
        {0.0, 0.001, 300.0, 48000.0, 48.0},       // 0.2 ms rises to 1 ms
        {0.0, 0.25, 120.0, 44100.0, 5512.5},      // 1/16 at 120 BPM
        {20.0, 0.0, 120.0, 96000.0, 1920.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(delay_samples_from_time(c.time_ms, c.beats, c.tempo_bpm, c.rate), c.samples)
            << c.time_ms << " ms, " << c.beats << " beats, " << c.tempo_bpm << " BPM";
    }
}

TEST(DelayTime, DivisionTable) {
    const double beats[] = {0.0, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25};
    for (std::size_t i = 0; i < kTimingDivisions.size(); ++i) EXPECT_EQ(timing_division_beats(i), beats[i]);
    EXPECT_EQ(kTimingDivisions[0].label, "Free time");
    EXPECT_EQ(kTimingDivisions[2].label, "1/8D");
    EXPECT_EQ(kTimingDivisions[6].label, "1/8T");
    EXPECT_EQ(timing_division_beats(8), 0.0);
}

}  // namespace
}  // namespace tv::fx

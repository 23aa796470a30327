// The live-output verdict: which slips of a recording the program accounted for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "live_timeline.hpp"

namespace tv::audio::testing {
namespace {

// Checks the slip verdict on synthetic recordings whose slips are known to the frame. A delayed
// copy of one reference gets silence let in, frames dropped or its level changed; follow_timeline
// turns it into lags and residuals per 4800-frame segment, and account_slips weighs the steps
// between them against the counts each case supplies.
std::vector<float> tone(std::size_t frames) {
    std::vector<float> out(frames);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The sine alone repeats about every 245 frames, well inside the 8192-frame search, so the
        // seeded noise is what makes a lag one period off miss the -40 dB limit.
        out[i] = float(0.3 * std::sin(2.0 * M_PI * 196.0 * double(i) / 48000.0) +
                       (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02);
    }
    return out;
}

// The reference, 1000 frames late, with `gap` zeros let in at `at` (or, for a
// negative gap, that many frames dropped), times `gain`.
StereoTake recorded(const std::vector<float>& reference, std::size_t at, long gap, float gain = 1.0f) {
    std::vector<float> out(1000, 0.0f);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (i == at && gap > 0) out.insert(out.end(), std::size_t(gap), 0.0f);
        if (gap < 0 && i >= at && i < at + std::size_t(-gap)) continue;
        out.push_back(reference[i] * gain);
    }
    out.resize(out.size() + 4000, 0.0f);
    return {out, out};
}

TEST(LiveTimeline, OnlySmallStepsTheProgramCountedAreAccounted) {
    const auto reference = tone(96000);
    const StereoTake ref{reference, reference};
    struct Case {
        const char* what;
        long gap;
        std::uint64_t starved, cut;
        float gain;
        bool accounted;
    } cases[] = {
        {"exact", 0, 0, 0, 1.0f, true},
        {"25 frames of silence, counted", 25, 25, 0, 1.0f, true},
        {"120 frames of silence, counted among more", 120, 300, 0, 1.0f, true},
        {"25 frames of silence nobody counted", 25, 0, 0, 1.0f, false},
        {"a block and more of silence, counted", 900, 900, 0, 1.0f, false},
        {"60 frames cut, counted", -60, 0, 60, 1.0f, true},
        {"60 frames gone, counted as silence instead", -60, 60, 0, 1.0f, false},
        {"counted silence and the level 1 dB off", 25, 25, 0, 0.89f, false},
    };
    // Frame 41234 lies inside segment 8 (38400 to 43200), so that segment is spoiled and the step
    // shows as the lag difference between segments 7 and 9. The 900-frame gap fails on the
    // 512-frame step limit although it is counted; a gain of 0.89 leaves a residual near -19 dB,
    // so no segment is exact.
    for (const Case& c : cases) {
        const Timeline timeline = follow_timeline(recorded(reference, 40000 + 1234, c.gap, c.gain), ref, 1000);
        const SlipAccount account = account_slips(timeline, c.starved, c.cut, 368);
        EXPECT_EQ(account.accounted, c.accounted) << c.what << ": " << account.why << "\n" << timeline.describe();
    }
    // A step in the first or the last segment has no exact segment beside it: the counts alone tell it.
    for (const Case& c : {Case{"25 frames of silence in the first segment, counted", 25, 25, 0, 1.0f, true},
                          Case{"25 frames of silence in the first segment nobody counted", 25, 0, 0, 1.0f, false},
                          Case{"25 frames of silence in the last segment, counted", 25, 25, 0, 1.0f, true},
                          Case{"25 frames of silence in the last segment nobody counted", 25, 0, 0, 1.0f, false},
                          Case{"60 frames cut in the last segment, counted", -60, 0, 60, 1.0f, true}}) {
        // The label picks the position: without "first" in its text, a case puts its step in the
        // last segment, at frame 94000.
        const std::size_t at = std::string(c.what).find("first") != std::string::npos ? 2000 : 96000 - 2000;
        const Timeline timeline = follow_timeline(recorded(reference, at, c.gap, c.gain), ref, 1000);
        const SlipAccount account = account_slips(timeline, c.starved, c.cut, 368);
        EXPECT_EQ(account.accounted, c.accounted) << c.what << ": " << account.why << "\n" << timeline.describe();
    }
    // Three counted steps a segment apart spoil three segments in a row.
    StereoTake steps = recorded(reference, 0, 0);
    // Inserting from the back keeps the earlier positions valid. Less the 1000-frame delay, the
    // steps fall in segments 12, 13 and 14, so the lag moves by 180 between segments 11 and 15.
    for (std::size_t at : {72500u, 67500u, 63000u}) steps.left.insert(steps.left.begin() + long(at), 60, 0.0f);
    steps.right = steps.left;
    EXPECT_TRUE(account_slips(follow_timeline(steps, ref, 1000), 180, 0, 368).accounted)
        << follow_timeline(steps, ref, 1000).describe();
    EXPECT_FALSE(account_slips(follow_timeline(steps, ref, 1000), 100, 0, 368).accounted);
    // Steps within the counts but more of them than drift makes.
    StereoTake many = recorded(reference, 0, 0);
    // Eight steps of 80 make 640 frames: within the 1000 counted, each under the step limit, but
    // over the 368 allowed for drift.
    for (std::size_t at = 10000; at < 90000; at += 10000) many.left.insert(many.left.begin() + long(at), 80, 0.0f);
    many.right = many.left;
    const SlipAccount account = account_slips(follow_timeline(many, ref, 1000), 1000, 0, 368);
    EXPECT_FALSE(account.accounted);
    // The total is filled in even on rejection, since the drift check comes after the steps are
    // summed.
    EXPECT_EQ(account.grown, 640) << follow_timeline(many, ref, 1000).describe();
}

}  // namespace
}  // namespace tv::audio::testing

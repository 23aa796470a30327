#include "delay_track.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace tv::audio::testing {
namespace {

// A second and a half of a loud pattern played three times over, with a
// faint noise of its own on each turn: turns close enough to pass for one
// another, so that a search as wide as a turn would place a segment on any.
std::vector<float> repeating_riff() {
    const auto turn = noise_burst(77u, 72000, 0.3f);
    const auto faint = noise_burst(78u, 3 * 72000, 0.005f);
    std::vector<float> riff;
    for (int t = 0; t < 3; ++t) riff.insert(riff.end(), turn.begin(), turn.end());
    for (std::size_t i = 0; i < riff.size(); ++i) riff[i] += faint[i];
    return riff;
}

// The reference as a recording would hold it: `lead` quiet frames, then the
// reference up to `gap_at` (a riff frame), `gap` frames of silence, and the
// rest from `cut_at` on with `cut` frames skipped, up to `length` frames in all.
std::vector<float> recorded(const MarkedSignal& m, std::size_t lead, std::size_t gap_at, std::size_t gap,
                            std::size_t cut_at, std::size_t cut, std::size_t length) {
    std::vector<float> out(lead, 0.0f);
    out.insert(out.end(), m.samples.begin(), m.samples.begin() + long(m.riff_start + gap_at));
    out.insert(out.end(), gap, 0.0f);
    out.insert(out.end(), m.samples.begin() + long(m.riff_start + gap_at), m.samples.begin() + long(m.riff_start + cut_at));
    out.insert(out.end(), m.samples.begin() + long(m.riff_start + cut_at + cut), m.samples.end());
    out.resize(length, 0.0f);
    return out;
}

TEST(DelayTrack, FollowsAStallAndItsCatchUpWithoutJumpingATurnOfTheRiff) {
    const auto m = MarkedSignal::around(repeating_riff());
    // Silence let in after a quarter of the riff, then more than the silence
    // cut back a little later: the lag goes 3000, 10200, 2200.
    const auto r = recorded(m, 3000, 24000, 7200, 48000, 8000, m.samples.size() + 20000);
    const auto opening = find_burst(r, m.samples, 0);
    ASSERT_TRUE(opening);
    EXPECT_EQ(*opening, 3000);
    const auto track = track_lag(r, m.samples, *opening, m.riff_start, m.riff_end);
    for (const auto& s : track.segments) {
        const std::size_t at = s.start - m.riff_start;
        if (!s.matched) continue;
        const long want = at < 24000 ? 3000 : at < 48000 ? 10200 : 2200;
        EXPECT_EQ(s.lag, want) << "at riff frame " << at;
    }
    EXPECT_LE(track.unmatched, 4);  // the segments the cut falls in
    const auto closing = find_burst(r, m.samples, m.end_marker, std::size_t(2200 + long(m.riff_end)));
    ASSERT_TRUE(closing);
    EXPECT_EQ(*closing, 2200);
}

TEST(DelayTrack, ARecordingThatEndsEarlyLeavesTheLagAndHoldsNoClosingBurst) {
    const auto m = MarkedSignal::around(repeating_riff());
    // Cut off halfway through the riff: what follows matches nothing.
    const auto r = recorded(m, 5000, 0, 0, 0, 0, 5000 + m.riff_start + 48000);
    const auto track = track_lag(r, m.samples, *find_burst(r, m.samples, 0), m.riff_start, m.riff_end);
    int placed = 0;
    for (const auto& s : track.segments) {
        EXPECT_EQ(s.lag, 5000);
        placed += s.matched ? 1 : 0;
    }
    EXPECT_EQ(placed, 48000 / 2400);
    EXPECT_EQ(track.unmatched, int(track.segments.size()) - placed);
    EXPECT_FALSE(find_burst(r, m.samples, m.end_marker, 5000 + m.riff_end));
}

}  // namespace
}  // namespace tv::audio::testing

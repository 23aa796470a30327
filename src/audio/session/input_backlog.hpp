#pragma once

// Keeps the captured input from piling up in front of the renderer. Input and
// output run on separate clocks, so after a stall (or with a capture clock a
// little fast) the capture ring holds more than the renderer needs, and every
// extra frame is heard as delay. The ring's least surplus over each quarter
// second is watched: when two quarters in a row sit well above the low-water
// mark and the swing of the seconds before (a stall's burst), the excess is cut back to that
// mark; what a fresh stream's first deliveries left is cut after half a
// second; when the low-water mark itself stays high for a second and a half of
// input that never starved, it is cut to a cushion that covers the source's
// usual swing. That swing counts at most
// the largest cushion (kMaxExtraFrames): an output held up by a busy machine,
// or an earlier burst, swings the ring as far as a stall does. Cuts skip the oldest
// samples under a short crossfade; a ring found empty still reads as silence,
// one that ran short plays its last samples again in the gap.
// The silence a starved ring plays is delay from then on, and the level before
// it proved too thin: the remembered marks are raised by it, so that the next
// windows are not taken for a burst and cut back into the same starvation.
// A ring short of a block while it still holds input is the source's edge
// (its chunks vary in size and phase against the pulls): it keeps up to a
// crossfade's length more as well, for good, rather than run short again and
// again. A pull that found the ring empty was held up (a busy machine, a
// stall): once no pull has been held up for a second, the ring goes back to
// the level it held before that spell; a cushion raised otherwise
// is given back once the input has flowed for a second and a half without
// starving;
// but silence that began a stall (a burst longer than any cushion follows it
// within a second) is the stall's, and that burst goes back to the level before.
// Nor does a raised mark count as a backlog that never drains.
// After a stall the delay may creep up again by steps (an output that
// underruns restarts with a full buffer while the input flows on). Once both
// the ring's surplus and its sum with what the output device holds stay above
// their levels from before the stall for half a second, the ring is cut by the
// smaller excess: never below the cushion, nor the delay, it had before. A
// step larger than the source's usual swing above the level the ring kept
// over the remembered windows is cut back to it once it has stood for 50 ms
// (a few pulls when the output says it restarted). For a second and a half
// after a stall's burst was cut, a step of the creep threshold is cut so: the
// output's queue comes back from a stall fuller than it was and drains into
// the ring within a second, and two quarter-second windows would leave that
// heard past the second.
// Every level here is what a sample waits: the ring's surplus at a pull plus
// the age of its newest sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "audio/session/spsc_ring.hpp"

namespace tv::audio {

class InputBacklog {
public:
    // Frames beyond one output block and the source's swing that are kept.
    static constexpr std::uint64_t kKeepFrames = 128;
    // A surplus must exceed its target by this much before anything is cut.
    static constexpr std::uint64_t kSlackFrames = 256;
    // At most this much is added to the cushion after cuts that ran short, and
    // at most this much of the source's swing is kept.
    static constexpr std::uint64_t kMaxExtraFrames = 2048;
    static constexpr std::size_t kFadeFrames = 64;
    // A ring that runs short while the input flows keeps this much more (an
    // eighth of the block at most).
    static constexpr std::uint64_t kEdgeFrames = 64;
    // Quarter-second windows remembered for the low-water mark.
    static constexpr std::size_t kHistory = 16;
    // A sum that stays this much above its level before the stall is cut back.
    static constexpr std::uint64_t kCreepFrames = 128;
    // Quarter-second windows the sum must stay above it.
    static constexpr std::size_t kCreepWindows = 2;
    // Quarter-second windows after a stall's burst was cut in which a creep is cut within 50 ms.
    static constexpr std::uint64_t kSettleWindows = 6;
    // Windows since the input began before a burst can be told: the two it shows in and four before.
    static constexpr std::size_t kBurstWindows = 6;
    // Windows of input that never starved after which a backlog that stays is cut,
    // down to the source's swing: the cushion starvation raised is given back.
    static constexpr std::size_t kCalmWindows = 6;
    // Windows without an empty pull after which a busy spell's cushion is given back.
    static constexpr std::size_t kSpellCalmWindows = 4;
    // Windows since the input began after which what a fresh stream's start left is cut.
    static constexpr std::size_t kStartWindows = 2;

    explicit InputBacklog(std::uint32_t sample_rate);

    // Fills `out` from the ring and returns how many samples the ring supplied.
    // Missing samples of a ring found empty are 0.0; a ring that ran short while
    // the input flows has its gap filled by playing its last samples again under
    // a crossfade, so that a few frames too few are no dropout. `downstream` is what the output device
    // holds unheard (0 when it cannot say); `age` is how long ago, in frames,
    // the newest waiting sample came in (0 when unknown): samples wait in the
    // ring for what it holds plus that, which stays put when a delivery moves
    // across a pull and the level jumps by a block. Never locks, allocates or waits.
    std::size_t pull(SpscConsumer<float>& ring, std::span<float> out, std::uint64_t downstream = 0,
                     std::uint64_t age = 0);

    // The output stream underran and restarts: while it refills, the input
    // flows on, and that step is cut within a few pulls. Never locks or waits.
    void note_output_restart() { restart_left_ = window_frames_; }

    // Frames skipped so far, and frames the ring did not supply since the input first flowed.
    std::uint64_t skipped_frames() const { return skipped_; }
    std::uint64_t starved_frames() const { return starved_; }
    // Of the silence, the frames of pulls that found the ring empty: a delivery
    // that missed a whole pull was held up. A ring a few frames short instead
    // is two clocks drifting apart, and its gap is small.
    std::uint64_t empty_pull_frames() const { return empty_pull_; }
    // Pulls that found the ring (nearly) empty: each begins or prolongs a busy spell.
    std::uint64_t held_up_pulls() const { return held_up_pulls_; }
    std::uint64_t window_frames() const { return window_frames_; }

private:
    struct Window {
        std::uint64_t least_surplus = 0;
        std::uint64_t swing = 0;
        std::uint64_t least_total = 0;  // surplus plus downstream
        std::uint64_t raised = 0;       // silence the marks were raised by while it was open
        bool full = false;              // the ring was nearly full: its input was dropped, its level capped
        bool held = false;              // a pull found the ring short by more than an edge
        std::uint64_t mean_level = std::numeric_limits<std::uint64_t>::max();  // over its full pulls
    };

    void close_window();
    void begin_spell(std::uint64_t block);
    void note_edge_floor();
    bool cut_creep();
    void plan_cut(std::uint64_t surplus, std::uint64_t target, std::size_t forget);
    void watch_step(std::uint64_t level, std::uint64_t total, std::uint64_t frames);
    void note_level();
    void reset_window();
    void forget_history();
    void raise_marks(std::uint64_t frames);
    void unraise_marks(std::uint64_t frames);
    void skip(SpscConsumer<float>& ring, std::span<float> out, std::uint64_t frames);
    void fill_gap(std::span<float> out, std::size_t got);
    void remember(std::span<const float> played);

    std::array<float, kFadeFrames> fade_{};
    // What was played last, newest at (played_next_ - 1): a gap is filled from it.
    static constexpr std::size_t kPlayedFrames = 2048;
    std::array<float, kPlayedFrames> played_{};
    std::size_t played_next_ = 0;
    std::size_t played_count_ = 0;
    std::array<float, kPlayedFrames> replay_{};
    std::array<Window, kHistory> history_{};  // newest at (next_ - 1)
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t closed_ = 0;  // windows closed since the input began, up to kBurstWindows
    std::uint64_t window_frames_;
    std::uint64_t window_count_ = 0;
    std::uint64_t window_min_ = std::numeric_limits<std::uint64_t>::max();  // least surplus
    std::uint64_t window_max_ = 0;                                          // most waiting
    std::uint64_t window_low_ = std::numeric_limits<std::uint64_t>::max();  // least waiting
    std::uint64_t window_total_ = std::numeric_limits<std::uint64_t>::max(); // least surplus plus downstream
    std::uint64_t window_raised_ = 0;
    bool window_full_ = false;
    bool window_held_ = false;
    std::uint64_t window_sum_ = 0;    // levels of the full pulls
    std::uint64_t window_pulls_ = 0;
    bool cut_to_level_ = false;  // the pending cut goes down to its target from the level it finds
    // The surplus and the sum before the last stall, once one was cut (else none).
    std::uint64_t reference_surplus_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t reference_total_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t pending_ = 0;
    std::uint64_t cut_target_ = 0;  // the surplus a pending cut leaves
    bool watching_ = false;            // a stall's burst was cut: steps above the ring's level are cut quickly
    std::uint64_t level_surplus_ = std::numeric_limits<std::uint64_t>::max();  // the middle of the windows' marks
    std::uint64_t level_total_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t level_raised_ = 0;   // silence that raised the last four windows
    std::uint64_t step_margin_ = 0;    // the usual swing and the slack, when the burst was cut
    std::uint64_t step_run_ = 0;       // frames the level has stood above it
    std::uint64_t step_low_ = 0;       // the least level of that run
    std::uint64_t step_low_total_ = 0; // and the least sum with the output's queue
    std::uint64_t restart_left_ = 0;   // frames after an output restart in which a step is cut quickly
    std::uint64_t settle_left_ = 0;    // frames after a stall's burst was cut in which a smaller step is cut
    bool flowing_ = false;              // the ring has supplied a sample
    bool spell_ = false;                // a pull was held up, and the input has not run calm since
    std::uint64_t calm_level_ = std::numeric_limits<std::uint64_t>::max();  // the low mark before that spell
    std::uint64_t edge_raise_ = 0;      // what the last short pulls outside a spell raised the cushion by
    std::uint64_t edge_age_ = std::numeric_limits<std::uint64_t>::max() / 2;  // frames pulled since
    std::uint64_t edge_floor_ = std::numeric_limits<std::uint64_t>::max();   // the low mark the last edge raised (none)
    std::uint64_t starved_run_ = 0;     // frames the ring did not supply since the last full pull
    std::uint64_t calm_frames_ = 0;     // frames pulled since a pull was last held up
    std::size_t calm_closed_ = 0;       // remembered windows closed since then
    std::size_t forget_ = 0;  // windows to drop from the history once the cut is made
    std::uint64_t skipped_ = 0;
    std::uint64_t starved_ = 0;
    std::uint64_t empty_pull_ = 0;
    std::uint64_t held_up_pulls_ = 0;
};

}  // namespace tv::audio

#pragma once

// Follows a live recording against its reference segment by segment: the lag
// of every segment (searched around the previous lag when it stops fitting), how
// often the lag changed, runs of inserted silence and each segment's residual.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>


namespace tv::audio::testing {

struct StereoTake {
    std::vector<float> left;
    std::vector<float> right;
};

struct TimelineSegment {
    std::size_t start = 0;  // in the reference
    long lag = 0;           // recorded index minus reference index
    double residual_db = 0.0;  // worse of the two channels
    int silence_runs = 0;      // runs of 32 or more zeros where the reference sounds
};

struct Timeline {
    std::vector<TimelineSegment> segments;
    int lag_changes = 0;
    int silence_runs = 0;  // runs of 32 or more zeros where the reference sounds
    std::string describe() const {
        std::string out;
        long previous = segments.empty() ? 0 : segments.front().lag;
        for (const auto& s : segments) {
            if (s.lag != previous || s.residual_db > -40.0) {
                out += "  at " + std::to_string(s.start) + ": lag " + std::to_string(s.lag) + ", residual " +
                       std::to_string(s.residual_db) + " dB\n";
            }
            previous = s.lag;
        }
        return out;
    }
};

// Recorded index in [centre - search, centre + search] where a short probe of
// reference[start, start + probe) matches best (least squared error).
inline long best_lag(const std::vector<float>& recorded, const std::vector<float>& reference, std::size_t start,
                     std::size_t probe, long centre, long search) {
    long best = centre;
    double best_error = 1e300;
    for (long at = centre - search; at <= centre + search; ++at) {
        if (at < 0 || std::size_t(at) + probe > recorded.size()) continue;
        double error = 0.0;
        for (std::size_t i = 0; i < probe && error < best_error; ++i) {
            const double d = double(recorded[std::size_t(at) + i]) - reference[start + i];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = at;
        }
    }
    return best;
}

inline double segment_residual_db(const std::vector<float>& recorded, const std::vector<float>& reference,
                                  std::size_t start, std::size_t length, long lag) {
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const long at = lag + long(i);
        const float got = at >= 0 && std::size_t(at) < recorded.size() ? recorded[std::size_t(at)] : 0.0f;
        const double d = double(got) - reference[start + i];
        signal += double(reference[start + i]) * reference[start + i];
        error += d * d;
    }
    return 10.0 * std::log10(std::max(error, 1e-30) / std::max(signal, 1e-30));
}

// `first_lag` is where reference index 0 lies in the recording. Segments whose
// reference is nearly silent keep the previous lag and are not judged.
inline Timeline follow_timeline(const StereoTake& recorded, const StereoTake& reference, long first_lag,
                                std::size_t segment = 4800, long search = 8192) {
    Timeline timeline;
    long lag = first_lag;
    for (std::size_t start = 0; start + segment <= reference.left.size(); start += segment) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + segment; ++i) energy += double(reference.left[i]) * reference.left[i];
        if (energy < double(segment) * 1e-6) continue;
        // The path is sample-exact: the previous lag either still fits or the
        // recording slipped and the probe finds where it went.
        long found = lag;
        if (segment_residual_db(recorded.left, reference.left, start, segment, lag + long(start)) > -40.0)
            found = best_lag(recorded.left, reference.left, start, 512, lag + long(start), search) - long(start);
        if (found != lag && !timeline.segments.empty()) ++timeline.lag_changes;
        lag = found;
        const long at = lag + long(start);
        TimelineSegment s{start, lag, 0.0};
        s.residual_db = std::max(segment_residual_db(recorded.left, reference.left, start, segment, at),
                                 segment_residual_db(recorded.right, reference.right, start, segment, at));
        timeline.segments.push_back(s);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < segment; ++i) {
            const long r = at + long(i);
            const bool silent = r < 0 || std::size_t(r) >= recorded.left.size() ||
                                (recorded.left[std::size_t(r)] == 0.0f && recorded.right[std::size_t(r)] == 0.0f);
            const bool sounding = std::abs(reference.left[start + i]) > 1e-4f;
            zeros = silent && sounding ? zeros + 1 : 0;
            if (zeros == 32) {
                ++timeline.silence_runs;
                ++timeline.segments.back().silence_runs;
            }
        }
    }
    return timeline;
}

// Whether every slip of a live recording is one the program counted: input
// that ran a little short of a block (two device clocks drifting apart) and
// was played as silence, or frames cut from a backlog, each a step of at most
// `step` frames, all of them within the counts and within `drift_frames`,
// and every segment away from a step exact. A difference in the sound, a slip
// the program did not count or a gap too large for drift is not.
struct SlipAccount {
    bool accounted = false;
    long grown = 0, shrunk = 0;  // frames the lag grew (silence let in) and shrank (frames cut)
    std::string why;             // what was not accounted for
};

inline SlipAccount account_slips(const Timeline& timeline, std::uint64_t starved, std::uint64_t cut,
                                 long drift_frames, long step = 512, double exact_db = -40.0) {
    SlipAccount account;
    const auto& segments = timeline.segments;
    auto exact = [&](const TimelineSegment& s) { return s.residual_db <= exact_db && s.silence_runs == 0; };
    // Steps are told between exact segments: the one or two a step spoils in
    // between (three, for steps a few chunks apart) may place anywhere, but
    // the lags on either side differ by it.
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < segments.size() && account.why.empty(); ++i) {
        if (!exact(segments[i])) continue;
        const std::size_t spoiled = previous ? i - *previous - 1 : i;
        const long moved = previous ? segments[i].lag - segments[*previous].lag : 0;
        // A step in the first segment has no exact one before it: the counts alone tell it, as at the end.
        const bool head_step = !previous && spoiled == 1 && (starved > 0 || cut > 0);
        if (spoiled > 0 && !head_step && (moved == 0 || spoiled > 3))
            account.why = "a difference at " + std::to_string(segments[i - spoiled].start) + " (" +
                          std::to_string(segments[i - spoiled].residual_db) + " dB)";
        else if (std::abs(moved) > step)
            account.why = "a step of " + std::to_string(moved) + " frames at " + std::to_string(segments[i].start);
        (moved > 0 ? account.grown : account.shrunk) += std::abs(moved);
        previous = i;
    }
    // A step in the last segment has no exact one after it to tell it by: it
    // passes when it spoils that segment alone and the counts hold a slip not
    // yet placed.
    const bool tail_step = previous && *previous + 2 == segments.size() &&
                           (starved > std::uint64_t(account.grown) || cut > std::uint64_t(account.shrunk));
    if (account.why.empty() && (!previous || *previous + 1 != segments.size()) && !tail_step)
        account.why = previous ? "a difference at the end" : "no segment exact";
    if (account.why.empty() && std::uint64_t(account.grown) > starved)
        account.why = std::to_string(account.grown) + " frames of silence let in, " + std::to_string(starved) +
                      " counted";
    if (account.why.empty() && std::uint64_t(account.shrunk) > cut)
        account.why = std::to_string(account.shrunk) + " frames gone, " + std::to_string(cut) + " counted cut";
    if (account.why.empty() && account.grown + account.shrunk > drift_frames)
        account.why = std::to_string(account.grown + account.shrunk) + " frames of steps, more than " +
                      std::to_string(drift_frames) + " of drift";
    account.accounted = account.why.empty();
    return account;
}

}  // namespace tv::audio::testing

#include <atomic>
#include <chrono>
#include <thread>

namespace tv::audio::testing {

// Watches the machine while a live run plays: a thread that asks for 2 ms
// sleeps and keeps the longest it was kept waiting. Only a figure for the
// report: a probe held up says nothing of what the program lost (it is held
// up 10 to 20 ms even on a quiet machine), so no verdict rests on it.
class StallProbe {
public:
    StallProbe()
        : thread_([this] {
              using clock = std::chrono::steady_clock;
              while (!stop_.load()) {
                  const auto before = clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto late = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - before).count() - 2000;
                  if (late > worst_us_.load()) worst_us_.store(late);
              }
          }) {}
    ~StallProbe() {
        stop_.store(true);
        thread_.join();
    }
    double worst_ms() const { return double(worst_us_.load()) / 1000.0; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long long> worst_us_{0};
    std::thread thread_;
};

// The machine held the program up, by what the program's own threads lost: a
// stream recovered from an xrun (the device ran dry or overflowed while a
// thread waited for a processor), or a block of the renderer found no input at
// all (the capture's delivery was held up past a whole pull). A ring that runs
// a few frames short is the two devices' clocks drifting apart, which happens
// on a quiet machine too; a backlog the session cuts is its answer to a stall,
// not a cause.
inline bool program_lost_time(std::uint64_t xruns, std::uint64_t empty_pull_frames) {
    return xruns > 0 || empty_pull_frames > 0;
}

// The output thread came late to a write: what the device held after it was
// less than the block just written, so the server had run through its queue
// (the server plays silence then, which the pulse plugin does not count as an
// xrun). `least` is the least it held after a write (-1: unknown).
inline bool output_ran_dry(long least, std::uint32_t block) { return least >= 0 && least < long(block); }

}  // namespace tv::audio::testing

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
            if (zeros == 32) ++timeline.silence_runs;
        }
    }
    return timeline;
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
// thread waited for a processor), or input came too late for the renderer and
// was played as silence (the capture's delivery was held up; a backlog the
// session cuts afterwards is its answer to that, not a cause).
inline bool program_lost_time(std::uint64_t xruns, std::uint64_t starved_frames) {
    return xruns > 0 || starved_frames > 0;
}

}  // namespace tv::audio::testing

#pragma once

// Follows where a recording's material sits against its reference when the
// reference repeats itself (a riff): the first lag comes from a noise burst
// played before the riff, found once, and every later lag is searched only
// close to the one before, so that a segment can never be matched to another
// turn of the riff. A segment that fits nowhere near is counted and leaves the
// lag where it was. A second burst after the riff marks its end, so that a
// recording can be stopped (and cut) once the whole signal is in it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv::audio::testing {

// White noise from a seed of its own: nothing in a riff of decaying notes
// (whose own noise is far quieter) looks like it.
inline std::vector<float> noise_burst(std::uint32_t seed, std::size_t frames, float amplitude) {
    std::vector<float> out(frames);
    for (auto& s : out) {
        seed = seed * 1103515245u + 12345u;
        s = amplitude * (float(double(seed >> 8) / double(1u << 24)) * 2.0f - 1.0f);
    }
    return out;
}

// The riff between its two markers, with quiet gaps around them.
struct MarkedSignal {
    std::vector<float> samples;
    std::size_t riff_start = 0, riff_end = 0;  // the riff's frames in `samples`
    std::size_t end_marker = 0;                // first frame of the closing burst
    static constexpr std::size_t kMarkerFrames = 4800;
    static constexpr std::size_t kGapFrames = 9600;

    static MarkedSignal around(const std::vector<float>& riff) {
        MarkedSignal m;
        const auto opening = noise_burst(0x5eed1u, kMarkerFrames, 0.5f);
        const auto closing = noise_burst(0xc105e5u, kMarkerFrames, 0.5f);
        auto gap = [&m] { m.samples.insert(m.samples.end(), kGapFrames, 0.0f); };
        m.samples = opening;
        gap();
        m.riff_start = m.samples.size();
        m.samples.insert(m.samples.end(), riff.begin(), riff.end());
        m.riff_end = m.samples.size();
        gap();
        m.end_marker = m.samples.size();
        m.samples.insert(m.samples.end(), closing.begin(), closing.end());
        gap();
        return m;
    }
};

struct LagFit {
    long lag = 0;             // recorded index minus reference index
    double residual_db = 0.0;  // error against the reference's energy
};

// The lag in [centre - search, centre + search] where reference[start, start
// + length) fits the recording best (least squared error), tried outward from
// the centre. Empty when no candidate lies inside the recording.
inline std::optional<LagFit> fit_near(const std::vector<float>& recorded, const std::vector<float>& reference,
                                      std::size_t start, std::size_t length, long centre, long search) {
    double energy = 0.0;
    for (std::size_t i = start; i < start + length; ++i) energy += double(reference[i]) * reference[i];
    std::optional<LagFit> best;
    double best_error = 1e300;
    auto consider = [&](long lag) {
        const long at = lag + long(start);
        if (at < 0 || std::size_t(at) + length > recorded.size()) return;
        double error = 0.0;
        for (std::size_t i = 0; i < length && error < best_error; ++i) {
            const double d = double(recorded[std::size_t(at) + i]) - reference[start + i];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = LagFit{lag, 0.0};
        }
    };
    consider(centre);
    for (long d = 1; d <= search; ++d) {
        consider(centre - d);
        consider(centre + d);
    }
    if (best) best->residual_db = 10.0 * std::log10(std::max(best_error, 1e-30) / std::max(energy, 1e-30));
    return best;
}

// A fit this good is the reference's own material; a neighbouring pitch period
// of a note, or the riff's quiet noise shifted, stays well above it.
inline constexpr double kMatchDb = -30.0;

// Where the burst at reference[marker, marker + kMarkerFrames) lies in the
// recording: at a loud sample from `from` on (the bursts follow quiet gaps),
// fitted around it. Empty until the recording holds the burst.
inline std::optional<long> find_burst(const std::vector<float>& recorded, const std::vector<float>& reference,
                                      std::size_t marker, std::size_t from = 0) {
    constexpr std::size_t n = MarkedSignal::kMarkerFrames;
    float peak = 0.0f;
    for (std::size_t i = marker; i < marker + n; ++i) peak = std::max(peak, std::abs(reference[i]));
    auto onset = [peak](const std::vector<float>& v, std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
        for (std::size_t i = begin; i < std::min(end, v.size()); ++i)
            if (std::abs(v[i]) > 0.25f * peak) return i;
        return std::nullopt;
    };
    const auto b = onset(reference, marker, marker + n);
    if (!b) return std::nullopt;
    // A loud moment of something else before it is passed over.
    for (auto a = onset(recorded, from, recorded.size()); a; a = onset(recorded, *a + n / 2, recorded.size())) {
        // Its first quarter places it (a glitch later in it does not hide it).
        const auto fit = fit_near(recorded, reference, marker, n / 4, long(*a) - long(*b), 2048);
        if (fit && fit->residual_db <= kMatchDb) return fit->lag;
    }
    return std::nullopt;
}

struct TrackedSegment {
    std::size_t start = 0;  // in the reference
    long lag = 0;           // the lag in force after this segment
    bool matched = false;
    double residual_db = 0.0;
};

struct DelayTrack {
    std::vector<TrackedSegment> segments;  // sounding segments only
    int unmatched = 0;
};

// Follows the lag from `first_lag` over reference[from, to) in hops of `hop`,
// fitting a `probe`-frame stretch at the start of each hop within `search` of
// the lag before. `search` must stay below half the reference's period.
inline DelayTrack track_lag(const std::vector<float>& recorded, const std::vector<float>& reference, long first_lag,
                            std::size_t from, std::size_t to, std::size_t hop = 2400, std::size_t probe = 1024,
                            long search = 24000) {
    DelayTrack track;
    long lag = first_lag;
    for (std::size_t start = from; start + probe <= to; start += hop) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + probe; ++i) energy += double(reference[i]) * reference[i];
        if (energy < double(probe) * 1e-5) continue;  // too quiet to place
        const auto fit = fit_near(recorded, reference, start, probe, lag, search);
        TrackedSegment s{start, lag, false, fit ? fit->residual_db : 0.0};
        if (fit && fit->residual_db <= kMatchDb) {
            s.matched = true;
            s.lag = lag = fit->lag;
        } else {
            ++track.unmatched;
        }
        track.segments.push_back(s);
    }
    return track;
}

}  // namespace tv::audio::testing

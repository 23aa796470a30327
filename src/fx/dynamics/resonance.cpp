/*
 * Finds narrow spectral peaks in a stereo signal and turns them down with up to four moving
 * notches. ResonanceAnalyzer collects frames in a ring, then windows and transforms them in small
 * portions over later frames. When a transform completes, find_resonance_peaks() picks the peaks
 * and take_peaks() assigns them to notches as target frequencies and depths.
 * ResonanceState::process_frame() drives this and glides the notches towards their targets at the
 * full sample rate, so analysis results shape later audio without delaying the signal itself.
 */
#include "fx/dynamics/resonance.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx/dsp/tables.hpp"
#include "fx/core/kernel_values.hpp"

namespace tv::fx {
namespace {

// The Q values of six second-order sections that together form a twelfth-order Butterworth
// low-pass.
constexpr std::array<double, 6> kButterworth12Q{0.5043144802900764, 0.541196100146197,  0.6302362070051323,
                                                0.8213398158522908, 1.3065629648763764, 3.830648787770191};
// Bounds the work per stored sample: a window of 1024 is copied in 32 steps.
constexpr std::size_t kCopyPerSample = 32;
constexpr std::size_t kTransformBudget = 128;

float layout_rate(const ResonanceLayout& layout) {
    const float fs = layout.sample_rate;
    if (!std::isfinite(fs)) return 48000.0f;
    return std::clamp(fs, 8000.0f, 384000.0f);
}

double rounded_time_coeff(double ms, double fs) {
    return static_cast<double>(static_cast<float>(one_pole_coefficient_ms(ms, fs)));
}

// The floor keeps log10 finite; zero power reads as -180 dB.
double db(double power) { return 10.0 * std::log10(std::max(power, 1e-18)); }

// Mean power over bins [a, b), 0 for an empty window.
double window_mean(std::span<const double> prefix, std::ptrdiff_t a, std::ptrdiff_t b) {
    // The prefix sums give a window's total in one subtraction: with {0, 1, 3, 6}, bins 1 and 2
    // average (6 - 1) / 2 = 2.5.
    if (b <= a) return 0.0;
    return (prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)]) / static_cast<double>(b - a);
}

// One minus the linear gain that should remain: a 6 dB cut leaves about 0.501, so the depth is
// 0.499.
double depth_of_cut(double cut_db) { return 1.0 - std::pow(10.0, -cut_db / 20.0); }

}  // namespace

Result<StorageSize, LayoutError> resonance_buffer_storage(const ResonanceLayout& layout) {
    const std::size_t n = layout.transform_size;
    // Accepts powers of two from 2 upwards; the upper bound leaves room for the multiplications by
    // element size.
    if (n < 2 || (n & (n - 1)) != 0 || n >= (std::size_t{1} << 40)) return tv::unexpected(LayoutError::InvalidShape);
    const PreparedFftTableLengths tables = prepared_fft_table_lengths(n);
    const auto block = [](std::size_t count, std::size_t bytes) {
        return StorageSize{count * bytes, count > 0 ? std::size_t{1} : std::size_t{0}};
    };
    // These counts mirror the buffers sized in the ResonanceAnalyzer constructor, so a size
    // changed there must change here too.
    return sum_storage({block(2 * n, sizeof(std::array<float, 2>)), block(n, sizeof(float)),
                        block(n, sizeof(float)), block(n, sizeof(float)), block(n / 2 + 1, sizeof(double)),
                        block(n / 2 + 2, sizeof(double)), block(tables.cos, sizeof(float)),
                        block(tables.sin, sizeof(float)),
                        block(tables.swaps, sizeof(std::pair<std::uint32_t, std::uint32_t>))});
}

// Scans for local maxima, refines and weighs each against its surroundings, and keeps the
// strongest well-separated ones. A slot with a cut of 0 is free. prefix needs one more entry than
// power; inputs too short or a bin width that is not positive give no peaks.
ResonancePeaks find_resonance_peaks(std::span<const double> power, std::span<const double> prefix,
                                    const DetectionSettings& s, double bw) {
    ResonancePeaks slots{};
    const auto bins = static_cast<std::ptrdiff_t>(power.size());
    if (bins < 3 || prefix.size() < power.size() + 1 || !(bw > 0.0)) return slots;
    // Staying within 1 and bins - 2 guarantees that both neighbours exist.
    const auto lo = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(std::floor(s.low_hz / bw)));
    const auto hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::ceil(s.high_hz / bw)), bins - 2);
    // The true top can lie between bins and above the sampled value, so bins up to about 1.5 dB
    // below the floor get through; the interpolated level faces the exact floor later.
    const double floor_power = 0.7 * std::pow(10.0, s.floor_dbfs / 10.0);
    for (std::ptrdiff_t f = lo; f <= hi; ++f) {
        const double p = power[static_cast<std::size_t>(f)];
        const double pb = power[static_cast<std::size_t>(f - 1)];
        const double pa = power[static_cast<std::size_t>(f + 1)];
        if (!(p >= floor_power && p > pb && p > pa)) continue;
        const double b = db(pb), c = db(p), a = db(pa);
        // Fits a parabola through the three levels. With -14, -10 and -12 dB, d is -1 / -6, about
        // 0.17 bins towards the louder upper neighbour, and the level comes to about -9.92 dB.
        const double d = std::clamp(0.5 * (b - a) / (b - 2.0 * c + a), -0.5, 0.5);
        const double level = c - 0.25 * (b - a) * d;
        const double freq = (static_cast<double>(f) + d) * bw;
        if (!(level >= s.floor_dbfs && s.low_hz <= freq && freq <= s.high_hz)) continue;

        // Background from the neighbourhood, leaving out the peak's own skirt.
        std::ptrdiff_t g = f / 35;
        if (g < 3) g = std::max<std::ptrdiff_t>(g, 2);
        const std::ptrdiff_t width = f / 10 < 6 ? 5 : f / 10;
        const std::ptrdiff_t outer = g + width;
        // For bin 100 the skirt is 2 bins and the width 10, so the near windows are 88 to 97 and
        // 103 to 112, while the far ones reach 25 bins out from the skirt.
        const std::ptrdiff_t far = g + (f < 44 ? 10 : f / 4);
        const double left = window_mean(prefix, std::max<std::ptrdiff_t>(f - outer, 1), f - g);
        const double far_left = window_mean(prefix, std::max<std::ptrdiff_t>(f - far, 1), f - g);
        double right = 0.0, far_right = 0.0;
        if (f + 1 + g < bins) {
            right = window_mean(prefix, f + 1 + g, std::min(f + 1 + outer, bins));
            far_right = window_mean(prefix, f + 1 + g, std::min(f + 1 + far, bins));
        }
        // Taking the largest estimate judges a peak on a slope against its louder side, so
        // ordinary spectral tilt is less likely to count as resonance.
        const double background = std::max({left, right, 0.45 * std::max(far_left, far_right)});

        // A level 20 dB above the background with a prominence of 8 dB asks for 0.65 * 12 = 7.8
        // dB. The last factor fades the cut in over the 12 dB above the floor: at 6 dB above it,
        // 3.9 dB remains.
        const double cut = std::min(s.max_cut_db, std::max(0.0, 0.65 * (level - db(background) - s.prominence_db))) *
                           std::clamp((level - s.floor_dbfs) / 12.0, 0.0, 1.0);
        if (!(cut > 0.0)) continue;

        // Peaks closer than this would fall under the same notch: at 1000 Hz and a Q of 5 it is
        // 125 Hz, but never less than 2.25 bins.
        const double spacing = std::max(freq / (1.6 * s.notch_q), 2.25 * bw);
        bool dominated = false;
        // A nearby peak with an equal or larger cut wins. Otherwise the weaker neighbours are
        // cleared first, which also frees their slots for the new peak.
        for (const ResonancePeak& slot : slots) {
            if (slot.cut_db > 0.0 && std::fabs(slot.frequency_hz - freq) < spacing && slot.cut_db >= cut) {
                dominated = true;
            }
        }
        if (dominated) continue;
        for (ResonancePeak& slot : slots) {
            if (slot.cut_db > 0.0 && std::fabs(slot.frequency_hz - freq) < spacing) slot = {};
        }
        std::size_t weakest = 0;
        for (std::size_t i = 1; i < slots.size(); ++i) {
            if (slots[i].cut_db < slots[weakest].cut_db) weakest = i;
        }
        if (cut > slots[weakest].cut_db) slots[weakest] = {freq, cut};
    }
    return slots;
}

// The ring holds two windows, so the window being copied in portions is not overwritten by the
// samples that arrive meanwhile. The countdown starts at a full window, so the first analysis
// waits until that many samples are stored.
ResonanceAnalyzer::ResonanceAnalyzer(const ResonanceLayout& layout)
    : layout_(layout),
      n_(layout.transform_size),
      ring_(2 * layout.transform_size),
      hop_countdown_(layout.transform_size),
      window_(fill_hann_window(layout.transform_size)),
      re_(layout.transform_size),
      im_(layout.transform_size),
      power_(layout.transform_size / 2 + 1),
      prefix_(layout.transform_size / 2 + 2),
      fft_(layout.transform_size) {
    const float fs = layout_rate(layout);
    for (auto& channel : low_pass_) {
        for (std::size_t i = 0; i < 6; ++i) {
            channel[i] = Svf(fs);
            // The cutoff lies below half the analysis rate, leaving the filter room to fall off
            // before decimation folds higher frequencies back.
            channel[i].set(0.39 * layout.analysis_rate, kButterworth12Q[i]);
        }
    }
}

void ResonanceAnalyzer::reset() {
    for (auto& channel : low_pass_) {
        for (Svf& s : channel) s.ic1 = s.ic2 = 0.0;
    }
    std::fill(ring_.begin(), ring_.end(), std::array<float, 2>{0.0f, 0.0f});
    ring_position_ = 0;
    decimation_counter_ = 0;
    hop_countdown_ = n_;
    // Drops any analysis under way. The work buffers need no clearing because the next copy
    // overwrites them.
    phase_ = Phase::Idle;
}

// Puts the windowed left channel in the real part and the right in the imaginary part, so one
// transform serves both. The step that reaches the end of the window also readies the transform.
void ResonanceAnalyzer::copy_step() {
    const std::size_t end = std::min(n_, copy_position_ + kCopyPerSample);
    const std::size_t ring = ring_.size();
    for (std::size_t i = copy_position_; i < end; ++i) {
        const auto& pair = ring_[(window_start_ + i) % ring];
        re_[i] = pair[0] * window_[i];
        im_[i] = pair[1] * window_[i];
    }
    if (copy_position_ + kCopyPerSample >= n_) {
        phase_ = Phase::Transforming;
        progress_ = {};
    }
    copy_position_ = end;
}

// Returns peaks only on the frame where a transform completes, otherwise nothing. A call does at
// most one portion of copying or transforming, which spreads the load evenly.
std::optional<ResonancePeaks> ResonanceAnalyzer::process(float left, float right, const DetectionSettings& settings) {
    if (layout_.decimation > 1) {
        double l = static_cast<double>(left), r = static_cast<double>(right);
        for (Svf& s : low_pass_[0]) l = s.step(l).low;
        for (Svf& s : low_pass_[1]) r = s.step(r).low;
        // The low-pass must see every frame to keep its state right; only the last of each group
        // of decimation frames goes on to the ring.
        if (++decimation_counter_ < layout_.decimation) return std::nullopt;
        decimation_counter_ = 0;
        left = static_cast<float>(l);
        right = static_cast<float>(r);
    }
    ring_[ring_position_] = {left, right};
    ring_position_ = (ring_position_ + 1) % ring_.size();

    if (--hop_countdown_ == 0) {
        // Later windows start a quarter window apart, 512 samples for 2048. The minimum of 1
        // matters for a window of 2, where a countdown of 0 would wrap on its next decrement. An
        // analysis still running at this point is abandoned for the new one.
        hop_countdown_ = std::max<std::size_t>(n_ / 4, 1);
        phase_ = Phase::Copying;
        // The position is one past the newest sample. Adding the ring size first keeps the
        // unsigned difference from wrapping: position 100 with n 1024 gives 1124 in a ring of
        // 2048.
        window_start_ = (ring_position_ + ring_.size() - n_) % ring_.size();
        copy_position_ = 0;
        copy_step();
        return std::nullopt;
    }
    if (phase_ == Phase::Copying) {
        copy_step();
        return std::nullopt;
    }
    if (phase_ != Phase::Transforming) return std::nullopt;
    if (!fft_.forward_budgeted(re_, im_, progress_, kTransformBudget)) return std::nullopt;

    phase_ = Phase::Idle;
    // Left and right went in as the real and imaginary parts; split them again.
    const double scale = 4.0 / (static_cast<double>(n_) * static_cast<double>(n_));
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k <= n_ / 2; ++k) {
        // The mirror bin of k; the modulo maps bin 0 to itself.
        const std::size_t m = (n_ - k) % n_;
        const double rk = re_[k], rm = re_[m], ik = im_[k], im = im_[m];
        // The sums and differences of mirrored bins give twice the left spectrum in a and twice
        // the right in b, both squared. The louder channel counts, so a resonance on one side is
        // not averaged away. For a full-scale sine on a bin, an unscaled Hann-windowed transform
        // gives n * n / 4 here, hence a power of 1 or 0 dB.
        const double a = (rk + rm) * (rk + rm) + (ik - im) * (ik - im);
        const double b = (rk - rm) * (rk - rm) + (ik + im) * (ik + im);
        power_[k] = scale * std::max(a, b);
        prefix_[k + 1] = prefix_[k] + power_[k];
    }
    return find_resonance_peaks(power_, prefix_, settings, bin_width_hz());
}

ResonanceState::ResonanceState(const ResonanceLayout& layout, std::span<const double, kValues> values)
    : analyzer_(layout),
      notches_{ResonanceNotch(layout_rate(layout)), ResonanceNotch(layout_rate(layout)),
               ResonanceNotch(layout_rate(layout)), ResonanceNotch(layout_rate(layout))},
      sample_rate_(layout_rate(layout)) {
    const double fs = static_cast<double>(sample_rate_);
    fast_release_coeff_ = static_cast<double>(static_cast<float>(one_pole_coefficient_ms(2.5, fs)));
    glide_coeff_ = static_cast<double>(static_cast<float>(one_pole_coefficient_ms(7.0, fs)));
    const double listen = std::isfinite(values[kListen]) ? values[kListen] : 0.0;
    listen_ = ParamSmoother(listen, 4.0, std::max(fs, 1.0));
    // NaN equals nothing, so the first apply_params() call cannot return early and computes both
    // time coefficients.
    cache_.fill(std::numeric_limits<double>::quiet_NaN());
    apply_params(values);
}

// Unchanged controls return at once, and the attack and release coefficients are recomputed only
// when their own times change. Notches already running keep their state and move towards the new
// values.
void ResonanceState::apply_params(std::span<const double, kValues> values) {
    const std::array<double, kValues> v = sanitized_controls<kValues>(NodeKindId::Resonance, values);
    if (v == cache_) return;
    const double fs = static_cast<double>(sample_rate_);
    // The upper limit stays below half the sample rate: at 8000 Hz it is 3360 Hz, at 48000 Hz it
    // is 12500 Hz.
    settings_.high_hz = std::clamp(v[kHighHz], 300.0, std::min(0.42 * fs, 12500.0));
    // Must follow high_hz, since the low edge stays at least a semitone below it. As high_hz is at
    // least 300, the clamp's upper bound stays above 90.
    settings_.low_hz = std::clamp(v[kLowHz], 90.0, std::min(settings_.high_hz / 1.059463094359, 10000.0));
    settings_.prominence_db = v[kProminenceDb];
    settings_.floor_dbfs = v[kFloorDbfs];
    settings_.max_cut_db = v[kMaxCutDb];
    settings_.notch_q = v[kNotchQ];
    mix_ = v[kMix];
    persistence_ms_ = v[kPersistenceMs];
    listen_.target = v[kListen];
    if (!(v[kAttackMs] == cache_[kAttackMs])) attack_coeff_ = rounded_time_coeff(v[kAttackMs], fs);
    if (!(v[kReleaseMs] == cache_[kReleaseMs])) release_coeff_ = rounded_time_coeff(v[kReleaseMs], fs);
    cache_ = v;
}

void ResonanceState::reset() {
    analyzer_.reset();
    for (ResonanceNotch& n : notches_) n = ResonanceNotch(sample_rate_);
    if (std::isfinite(listen_.target)) listen_.current = listen_.target;
    counter_ = 0;
    analyses_ = 0;
}

// Works in two passes: notches in use first claim the nearest peak, then the remaining peaks,
// largest cut first, take over notches that have practically faded out. Only targets change here,
// apart from notches started anew; process_frame() does the gliding.
void ResonanceState::take_peaks(ResonancePeaks peaks) {
    ++analyses_;
    const double bw = analyzer_.bin_width_hz();
    // A window lasts 1000 / bw ms and analyses are a quarter of that apart: 10 Hz bins give 25 ms.
    const double hop_ms = 250.0 / bw;
    const double q = settings_.notch_q;
    std::array<bool, 4> matched{};

    for (std::size_t n = 0; n < notches_.size(); ++n) {
        ResonanceNotch& notch = notches_[n];
        const double f = notch.target_frequency_hz;
        // A target frequency of 0 marks a notch that follows nothing.
        if (f == 0.0) continue;
        // At 1000 Hz and a Q of 5 a peak may drift by less than 100 Hz between analyses and still
        // be the same one; 1.4 bins is the least allowed.
        const double tolerance = std::max(1.4 * bw, f / (2.0 * q));
        ResonancePeak* best = nullptr;
        for (ResonancePeak& p : peaks) {
            if (!(p.cut_db > 0.0) || !(std::fabs(p.frequency_hz - f) < tolerance)) continue;
            if (best == nullptr || std::fabs(p.frequency_hz - f) < std::fabs(best->frequency_hz - f)) best = &p;
        }
        if (best != nullptr) {
            notch.time_ms = notch.active ? std::min(notch.time_ms + hop_ms, 500.0) : 0.0;
            notch.active = true;
            notch.release_faster = false;
            notch.target_frequency_hz = best->frequency_hz;
            // The notch tracks the peak but stays shut until it has lasted long enough. With 25 ms
            // between analyses and a persistence of 40 ms, it sees 0, 25, then 50 and opens on the
            // third.
            notch.target_depth = notch.time_ms >= persistence_ms_ ? depth_of_cut(best->cut_db) : 0.0;
            // Marks the peak as used, so no other notch claims it and the second pass skips it.
            best->cut_db = 0.0;
            matched[n] = true;
        } else {
            notch.target_depth = 0.0;
            notch.time_ms = 0.0;
            notch.active = false;
            // While the notch is still fading, its frequency is kept so that a returning peak can
            // be picked up again.
            if (notch.depth == 0.0) notch.target_frequency_hz = 0.0;
        }
    }

    // Largest cut first, ties in slot order (an insertion sort: no buffer to allocate).
    for (std::size_t i = 1; i < peaks.size(); ++i) {
        for (std::size_t j = i; j > 0 && peaks[j].cut_db > peaks[j - 1].cut_db; --j) std::swap(peaks[j], peaks[j - 1]);
    }
    for (const ResonancePeak& p : peaks) {
        if (!(p.cut_db > 0.0)) continue;
        bool taken = false;
        for (std::size_t n = 0; n < notches_.size(); ++n) {
            ResonanceNotch& notch = notches_[n];
            // Retuning jumps the frequency and clears the filters, which would click on a notch
            // that is still audibly cutting.
            if (matched[n] || !(notch.depth < 0.0002)) continue;
            notch.frequency_hz = notch.target_frequency_hz = p.frequency_hz;
            notch.depth = 0.0;
            notch.time_ms = 0.0;
            notch.active = true;
            notch.release_faster = false;
            for (Svf& s : notch.sections) {
                s.set(p.frequency_hz, q);
                s.ic1 = s.ic2 = 0.0;
            }
            // With any persistence above 0 the cut has to wait for a later analysis to confirm the
            // peak.
            notch.target_depth = persistence_ms_ == 0.0 ? depth_of_cut(p.cut_db) : 0.0;
            matched[n] = true;
            taken = true;
            break;
        }
        if (taken) continue;
        // No notch free: let the weakest idle one make room sooner.
        ResonanceNotch* weakest = nullptr;
        for (ResonanceNotch& notch : notches_) {
            // Notches that still follow a peak are never hurried, nor is one already releasing
            // faster, so several waiting peaks hurry different notches.
            if (notch.active || notch.release_faster) continue;
            if (weakest == nullptr || notch.depth < weakest->depth) weakest = &notch;
        }
        if (weakest != nullptr) weakest->release_faster = true;
    }
}

// Feeds the untouched input to the analyzer, runs the channels through the notches in series, then
// blends the result with the dry signal. New peaks are taken before filtering, so they act from
// this frame on.
std::array<float, 2> ResonanceState::process_frame(float left, float right) {
    if (auto peaks = analyzer_.process(left, right, settings_)) take_peaks(*peaks);

    const std::uint8_t c = counter_;
    counter_ = static_cast<std::uint8_t>((c + 1) % 8);
    const double q = settings_.notch_q;
    std::array<double, 2> x{static_cast<double>(left), static_cast<double>(right)};
    for (ResonanceNotch& notch : notches_) {
        // The larger coefficient is the quicker one, so hurrying never slows a release that is
        // already shorter.
        const double release =
            notch.release_faster ? std::max(release_coeff_, fast_release_coeff_) : release_coeff_;
        if (notch.depth == 0.0 && notch.target_depth == 0.0) continue;
        notch.depth += (notch.target_depth - notch.depth) * (notch.depth < notch.target_depth ? attack_coeff_ : release);
        // An exponential fade never quite reaches 0. Ending it here lets the notch be skipped
        // above, lets take_peaks() forget its frequency, and leaves clean filters for its next
        // use.
        if (notch.depth < 1e-7 && notch.target_depth == 0.0) {
            notch.depth = 0.0;
            for (Svf& s : notch.sections) s.ic1 = s.ic2 = 0.0;
            continue;
        }
        notch.frequency_hz += (notch.target_frequency_hz - notch.frequency_hz) * glide_coeff_;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            Svf& s = notch.sections[ch];
            // The filters follow the frequency glide on one frame in eight, which saves most of
            // the coefficient work.
            if (c == 0) s.set(notch.frequency_hz, q);
            const SvfOutputs o = s.step(x[ch]);
            // Subtracting the scaled band output carves the notch, and the next notch receives
            // what is left.
            x[ch] -= notch.depth * s.k * o.band;
        }
    }

    const double l = listen_.next();
    // Returns the input bit for bit, but only after the notches and the listen glide have
    // advanced, so turning the mix up later meets current state.
    if (l == 0.0 && mix_ == 0.0) return {left, right};
    const std::array<double, 2> dry{static_cast<double>(left), static_cast<double>(right)};
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double removed = (dry[ch] - x[ch]) * mix_;
        const double mixed = dry[ch] - removed;
        // Listen fades from the mixed signal to the removed part alone. With dry 1.0, filtered 0.4
        // and a mix of 0.5, removed is 0.3 and mixed 0.7, so l = 1 outputs 0.3.
        out[ch] = static_cast<float>(mixed + (removed - mixed) * l);
    }
    return out;
}

}  // namespace tv::fx

/*
 * Computes a stereo room reverb frame by frame in two modes that share the same rings: the input
 * passes a low cut and pre-delay, then early taps and diffusion, and the diffused signal feeds
 * eight late lines mixed by a Hadamard matrix. plan_room_storage fixes the ring lengths in the
 * order in which the RoomState constructor slices them. Parameter writes store values;
 * process_frame moves pre-delay and size towards them and refreshes the filter gains at intervals
 * through update_coefficients. The acoustic mode crossfades those two values instead of gliding
 * them and adds cross reflections, three-band decay and ducking.
 */
#include "fx/space/room.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/invariant.hpp"

#include "fx/core/layout.hpp"
#include "fx/core/kernel_values.hpp"

namespace tv::fx {
namespace {

// The first three delays belong to the left channel and the last three to the right.
constexpr std::array<double, 6> kDiffusionMs{2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
constexpr std::array<double, 8> kLateBaseMs{21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
constexpr std::array<float, 3> kDiffusionCoeff{0.71f, -0.67f, 0.64f};
constexpr std::array<float, 4> kEarlyGain{0.57f, -0.29f, 0.22f, 0.15f};
constexpr std::array<std::array<double, 4>, 2> kEarlyMs{{{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
// The positive entries sit on the lines that kFedBySum feeds with the sum, so the injection and
// the right output use the same sign pattern.
constexpr std::array<float, 8> kRightSign{1, -1, 1, -1, -1, 1, -1, 1};
// Lines fed by the sum (true) or the difference (false) of the diffused inputs.
constexpr std::array<bool, 8> kFedBySum{true, false, true, false, false, true, false, true};
// 1 / sqrt(8), which undoes the energy gain of the three butterfly passes over eight lines.
constexpr float kHadamardNorm = 0.35355339f;
constexpr double kLongestLineMs = 62.98;

float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

double round_half_away(double v) { return std::round(v); }

std::uint64_t saturate_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Sample written n frames ago (n = 1 is the newest); n is kept within the ring.
float at_delay(const DelayHistory& h, std::size_t n) {
    const std::span<const float> s = h.samples();
    const std::size_t len = s.size();
    if (len == 0) return 0.0f;
    // position() is the slot written next, so n = 1 means the slot before it: with 10 samples and
    // position 0, that is slot 9.
    n = std::clamp<std::size_t>(n, 1, len);
    const std::size_t pos = h.position();
    return s[pos >= n ? pos - n : pos + len - n];
}

// Linear read between whole delays floor(d) and floor(d) + 1.
float read_linear(const DelayHistory& h, double d) {
    const std::size_t n = DelayHistory::saturate_index(d);
    const float a = at_delay(h, n);
    const float b = at_delay(h, n + 1);
    return a + (b - a) * static_cast<float>(d - static_cast<double>(n));
}

// Linear read that lets delays under one sample reach the current input.
float read_with_input(const DelayHistory& h, double d, float x) {
    // Blends x with the newest stored sample: 0 gives x, and 1 gives that sample, where
    // read_linear takes over without a jump. The caller must read before it writes x, or x would
    // be counted twice.
    if (d < 1.0) {
        const float s = at_delay(h, 1);
        return x + (s - x) * static_cast<float>(d);
    }
    return read_linear(h, d);
}

float fade_mix(float a, float b, float w) { return a + (b - a) * w; }

float read_with_input_fade(const DelayHistory& h, const DelayCrossfade::Weights& f, float x) {
    const float b = read_with_input(h, f.new_value, x);
    if (f.weight == 1.0f) return b;
    return fade_mix(read_with_input(h, f.old_value, x), b, f.weight);
}

// Cubic read at `scale` times the old and new delay of a crossfade.
float read_cubic_fade(const DelayHistory& h, const DelayCrossfade::Weights& f, double scale, double add = 0.0) {
    const float b = h.read_cubic(f.new_value * scale + add);
    if (f.weight == 1.0f) return b;
    return fade_mix(h.read_cubic(f.old_value * scale + add), b, f.weight);
}

// Coefficient of the smoother y += c * (x - y) that puts its -3 dB point at hz. A quarter of the
// sample rate gives t = 1 and c = sqrt(3) - 1, about 0.732; 0 Hz gives 0.
double damping_formula(double hz, double fs) {
    const double s = std::sin(std::numbers::pi * hz / fs);
    const double t = 2.0 * s * s;
    return std::sqrt((2.0 + t) * t) - t;
}

// Scales the difference between the channels and keeps their mean: 0 gives mono and 1 changes
// nothing, while 1 and 0 at width 2 become 1.5 and -0.5.
void width_step(float& l, float& r, float width) {
    const float mid = (l + r) * 0.5f;
    const float side = (l - r) * 0.5f * width;
    l = mid + side;
    r = mid - side;
}

std::array<double, RoomState::kRoomValues> room_block(std::span<const double, RoomState::kRoomValues> values) {
    return sanitized_controls<RoomState::kRoomValues>(NodeKindId::Room, values);
}

// Acoustic values into the thirteen room slots (the rest of the block keeps the
// room defaults, which the acoustic mode never reads).
std::array<double, RoomState::kRoomValues> acoustic_block(const std::array<double, 18>& v) {
    // Slots 4, 10, 11, 16 and 17 of the acoustic values have no place in this block; fill_acoustic
    // takes them into the acoustic state.
    std::array<double, RoomState::kRoomValues> b = default_controls<RoomState::kRoomValues>(NodeKindId::Room);
    b[RoomState::kDryWet] = v[0];
    b[RoomState::kDecayS] = v[1];
    b[RoomState::kPredelayMs] = v[2];
    b[RoomState::kSize] = v[3];
    b[RoomState::kBalance] = v[5];
    b[RoomState::kDiffusion] = v[6];
    b[RoomState::kWidth] = v[7];
    b[RoomState::kModRateHz] = v[8];
    b[RoomState::kModDepthMs] = v[9];
    b[RoomState::kHighDecayRatio] = v[12];
    b[RoomState::kCrossoverHz] = v[13];
    b[RoomState::kLowCutHz] = v[14];
    b[RoomState::kHighCutHz] = v[15];
    return b;
}

}  // namespace

Result<StorageSize, LayoutError> RoomLayout::storage() const {
    StorageSize total;
    for (std::size_t len : lengths) {
        auto one = array_storage(len, sizeof(float), len > 0 ? 1 : 0);
        if (!one) return one;
        auto sum = total.checked_add(*one);
        if (!sum) return sum;
        total = *sum;
    }
    return total;
}

Result<RoomLayout, LayoutError> plan_room_storage(float sample_rate) {
    const double fs = static_cast<double>(sample_rate);
    // The order is a contract with the RoomState constructor: 0-1 pre-delay, 2-3 early, 4-9
    // diffusion, 10-17 late. The early rings hold twice their last tap (2 x 27.3 and 2 x 31.7 ms),
    // and the late ones twice the base delay plus 2 ms of headroom.
    std::array<double, RoomLayout::kHistories> ms{250.0, 250.0, 54.6, 63.4};
    for (std::size_t i = 0; i < 6; ++i) ms[4 + i] = kDiffusionMs[i];
    for (std::size_t i = 0; i < 8; ++i) ms[10 + i] = 2.0 * kLateBaseMs[i] + 2.0;
    RoomLayout layout;
    layout.sample_rate = fs;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        auto len = history_length(ms[i], fs);
        if (!len) return tv::unexpected(len.error());
        layout.lengths[i] = *len;
    }
    if (auto s = layout.storage(); !s) return tv::unexpected(s.error());
    return layout;
}

DelayCrossfade::Weights DelayCrossfade::next(double target) {
    // A running fade ignores a changed target until it ends; the next fade then starts from the
    // value just reached, so the sound does not jump. With zero steps the target is taken at once.
    if (step >= steps) {
        if (target == new_value || steps == 0) {
            new_value = target;
            old_value = target;
            return {target, target, 1.0f};
        }
        old_value = new_value;
        new_value = target;
        step = 0;
    }
    const float r = static_cast<float>(step) / static_cast<float>(steps);
    // Smoothstep with zero slope at both ends: a quarter of the way gives 0.15625 and half way
    // gives 0.5.
    const float w = (3.0f - 2.0f * r) * r * r;
    ++step;
    return {old_value, new_value, w};
}

// Leaves the coefficients uncomputed. Both callers finish with update_coefficients, and the
// acoustic one must run fill_acoustic first because the bass values enter that calculation.
RoomState::RoomState(Mode mode, const RoomLayout& layout, const std::array<double, kRoomValues>& block)
    : mode_(mode),
      predelay_hist_(make_delay_history_group<2>(std::array<std::size_t, 2>{layout.lengths[0], layout.lengths[1]})),
      early_hist_(make_delay_history_group<2>(std::array<std::size_t, 2>{layout.lengths[2], layout.lengths[3]})),
      diffusion_hist_(make_delay_history_group<6>(std::span<const std::size_t, 6>(layout.lengths.data() + 4, 6))),
      late_(make_delay_history_group<8>(std::span<const std::size_t, 8>(layout.lengths.data() + 10, 8))),
      fs_(layout.sample_rate),
      params_(block) {
    const double fsm = fs_ / 1000.0;
    for (std::size_t i = 0; i < 6; ++i) diffusion_delay_[i] = kDiffusionMs[i] * fsm;
    for (std::size_t i = 0; i < 8; ++i) late_base_[i] = kLateBaseMs[i] * fsm;
    predelay_ = params_[kPredelayMs] * fsm;
    size_ = params_[kSize];
    // Half a millisecond between coefficient checks, 24 frames at 48 kHz. Rates under 2000 Hz give
    // 0, which means a check on each frame.
    reload_ = saturate_u64(std::floor(fs_ / 2000.0));
    cache_.fill(std::numeric_limits<double>::quiet_NaN());
}

RoomState::RoomState(const RoomLayout& layout, std::span<const double, kRoomValues> values)
    : RoomState(Mode::Room, layout, room_block(values)) {
    update_coefficients();
}

RoomState RoomState::acoustic(const RoomLayout& layout, std::span<const double, kAcousticValues> values) {
    const auto v = sanitized_controls<kAcousticValues>(NodeKindId::AcousticRoom, values);
    RoomState s(Mode::Acoustic, layout, acoustic_block(v));
    Acoustics& ac = s.ac_;
    ac.sample_rate = s.fs_;
    // Length of the crossfades, 24 ms or 1152 frames at 48 kHz. Settling them on the starting
    // values below avoids a fade at the first frame.
    const auto steps = saturate_u64(round_half_away(0.024 * s.fs_));
    ac.predelay_fade.steps = steps;
    ac.size_fade.steps = steps;
    ac.predelay_fade.settle(s.predelay_);
    ac.size_fade.settle(s.size_);
    ac.attack_coeff = static_cast<float>(one_pole_coefficient_ms(6.0, s.fs_));
    s.fill_acoustic(values);
    s.update_coefficients();
    return s;
}

void RoomState::fill_acoustic(std::span<const double, kAcousticValues> values) {
    const auto v = sanitized_controls<kAcousticValues>(NodeKindId::AcousticRoom, values);
    const auto block = acoustic_block(v);
    params_ = block;
    Acoustics& ac = ac_;
    ac.reflection_width = static_cast<float>(v[4]);
    ac.bass_ratio = v[10];
    ac.bass_crossover_hz = std::min(v[11], 0.45 * fs_);
    if (v[16] != ac.cached_duck_db) {
        // The gain 1 / (1 + env * factor) reaches -v[16] dB as the envelope nears 1: 6 gives a
        // factor of 0.995 and a gain of about 0.501. The cached input saves the power function on
        // unchanged values.
        ac.duck_factor = static_cast<float>(std::pow(10.0, v[16] / 20.0) - 1.0);
        ac.cached_duck_db = v[16];
    }
    if (v[17] != ac.cached_recovery_ms) {
        ac.release_coeff = static_cast<float>(one_pole_coefficient_ms(v[17], fs_));
        ac.cached_recovery_ms = v[17];
    }
}

// Replaces the targets without touching the sound state; the next frames glide towards the new
// pre-delay and size, and the filters follow at the next coefficient check.
void RoomState::write_param_block(std::span<const double, kRoomValues> values) { params_ = room_block(values); }

void RoomState::apply_acoustic_params(std::span<const double, kAcousticValues> values) {
    if (mode_ != Mode::Acoustic) invariant_failed("acoustic room");
    fill_acoustic(values);
}

void RoomState::update_coefficients() {
    const bool acoustic = mode_ == Mode::Acoustic;
    // Everything the gains depend on goes into this key. It holds the moving size_, not the
    // target, so the gains follow a size change while it is under way.
    const std::array<double, 8> in{params_[kDecayS],
                                   size_,
                                   params_[kHighDecayRatio],
                                   std::min(params_[kCrossoverHz], 0.45 * fs_),
                                   std::min(params_[kLowCutHz], 0.45 * fs_),
                                   std::min(params_[kHighCutHz], 0.45 * fs_),
                                   acoustic ? ac_.bass_ratio : 1.0,
                                   acoustic ? ac_.bass_crossover_hz : 0.0};
    if (in == cache_) return;  // NaN in the cache never compares equal
    cache_ = in;
    const double decay = in[0], size = in[1], high_ratio = in[2];
    damping_coeff_ = static_cast<float>(damping_formula(in[3], fs_));
    high_cut_coeff_ = static_cast<float>(damping_formula(in[5], fs_));
    low_cut_coeff_ = static_cast<float>(one_pole_coefficient_hz(in[4], fs_));
    const double ln1000 = std::log(1000.0);
    if (!acoustic) {
        for (std::size_t i = 0; i < 8; ++i) {
            // Makes the loop lose 60 dB in the decay time. A 36.1 ms line at size 1 and a decay of
            // 1 s gets a gain of 0.779 per pass; a high ratio of 0.5 doubles the exponent to give
            // 0.607 for the highs.
            const double x = -ln1000 * kLateBaseMs[i] * size / 1000.0 / decay;
            const float g_mid = static_cast<float>(std::exp(x));
            const float g_high = static_cast<float>(std::exp(x / high_ratio));
            // process_frame adds the low-passed signal times this difference to the full signal
            // times g_high, so lows get g_mid and highs g_high.
            mid_minus_high_[i] = g_mid - g_high;
            high_gain_[i] = g_high;
        }
        return;
    }
    // The caps at 0.45 of the sample rate keep both tangents finite, since the argument stays
    // below pi / 2.
    const double tb = std::tan(std::numbers::pi * in[7] / fs_);
    const double tt = std::tan(std::numbers::pi * in[3] / fs_);
    ac_.bass_coeff = static_cast<float>(tb / (1.0 + tb));
    ac_.treble_coeff = static_cast<float>(tt / (1.0 + tt));
    for (std::size_t i = 0; i < 8; ++i) {
        // The acoustic loop reads whole delays, so its gains use the rounded length: 36.1 ms at 48
        // kHz is 1732.8 samples and counts as 1733.
        const double tau = round_half_away(kLateBaseMs[i] * size * fs_ / 1000.0) / fs_;
        const double x = -ln1000 * tau / decay;
        ac_.low_gain[i] = static_cast<float>(std::exp(x / in[6]));
        ac_.mid_gain[i] = static_cast<float>(std::exp(x));
        ac_.high_gain[i] = static_cast<float>(std::exp(x / high_ratio));
    }
}

// Clears the signal state but keeps the parameters, and jumps pre-delay and size to their targets.
// The zero countdown makes the next frame check the coefficients against the new size.
void RoomState::reset() {
    for (auto& h : predelay_hist_) h.clear();
    for (auto& h : early_hist_) h.clear();
    for (auto& h : diffusion_hist_) h.clear();
    for (auto& h : late_) h.clear();
    phase1_ = 0.0;
    phase2_ = 0.0;
    low_cut_state_.fill(0.0f);
    out_state_.fill(0.0f);
    damping_state_.fill(0.0f);
    predelay_ = params_[kPredelayMs] * fs_ / 1000.0;
    size_ = params_[kSize];
    if (mode_ == Mode::Acoustic) {
        ac_.predelay_fade.settle(predelay_);
        ac_.size_fade.settle(size_);
        ac_.duck_env = 0.0f;
        ac_.bass_state.fill(0.0f);
        ac_.treble_state.fill(0.0f);
    }
    countdown_ = 0;
}

std::array<float, 2> RoomState::process_frame(float in_left, float in_right) {
    const bool acoustic = mode_ == Mode::Acoustic;
    const double fsm = fs_ / 1000.0;

    // 1. Pre-delay and size.
    DelayCrossfade::Weights pre{};
    DelayCrossfade::Weights sz{};
    if (acoustic) {
        pre = ac_.predelay_fade.next(params_[kPredelayMs] * fsm);
        sz = ac_.size_fade.next(params_[kSize]);
        size_ = sz.old_value + (sz.new_value - sz.old_value) * static_cast<double>(sz.weight);
    } else {
        const double pre_target = params_[kPredelayMs] * fsm;
        // At most 0.45 samples of movement per frame keeps the read head sliding instead of
        // jumping: 10 ms more at 48 kHz takes about 1067 frames.
        predelay_ += std::clamp(pre_target - predelay_, -0.45, 0.45);
        // Limits the longest late line to a quarter sample of movement per frame; the shorter
        // lines move less. At 48 kHz a size change of 0.1 takes about 1209 frames.
        const double max_step = 0.25 / (kLongestLineMs * fsm);
        size_ += std::clamp(params_[kSize] - size_, -max_step, max_step);
        pre = {predelay_, predelay_, 1.0f};
        sz = {size_, size_, 1.0f};
    }

    // 2. Coefficients at most every reload frames.
    if (countdown_ == 0) {
        update_coefficients();
        countdown_ = reload_;
    }
    // The test keeps an unsigned countdown from wrapping when reload_ is 0.
    if (countdown_ > 0) --countdown_;

    // 3. Cross-channel reflections, read before this frame's writes.
    float refl_l = 0.0f, refl_r = 0.0f;
    if (acoustic) {
        // The left side reads the right ring and the reverse. Inside the channel loop the left
        // ring would already hold this frame's sample when the right side read it, and the two
        // sides would differ by one sample.
        refl_l = 0.24f * read_cubic_fade(early_hist_[1], sz, 7.9 * fsm) -
                 0.12f * read_cubic_fade(early_hist_[1], sz, 15.6 * fsm);
        refl_r = 0.24f * read_cubic_fade(early_hist_[0], sz, 9.1 * fsm) -
                 0.12f * read_cubic_fade(early_hist_[0], sz, 20.6 * fsm);
    }

    // 4. Low cut, pre-delay, early taps and diffusion per channel.
    const float diffusion = static_cast<float>(params_[kDiffusion]);
    std::array<float, 2> early{};
    std::array<float, 2> diffused{};
    const std::array<float, 2> input{in_left, in_right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        float x = input[ch];
        float& lc = low_cut_state_[ch];
        // lc follows the lows, which are then subtracted. A zero coefficient bypasses the filter
        // and clears its state, so a later cut starts from silence.
        if (low_cut_coeff_ != 0.0f) {
            lc = flush(lc + (x - lc) * low_cut_coeff_);
            x -= lc;
        } else {
            lc = 0.0f;
        }
        // Read before the write, so that a pre-delay under one sample can blend in x itself.
        const float p = read_with_input_fade(predelay_hist_[ch], pre, x);
        predelay_hist_[ch].write(x);

        float e = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            e += kEarlyGain[k] * read_cubic_fade(early_hist_[ch], sz, kEarlyMs[ch][k] * fsm);
        }
        early_hist_[ch].write(p);
        early[ch] = e;

        float y = p;
        for (std::size_t k = 0; k < 3; ++k) {
            DelayHistory& h = diffusion_hist_[ch * 3 + k];
            // An allpass stage: the delayed f is read first, then w is stored and y leaves. Zero
            // diffusion turns the stage into a plain delay, which the blend after the loop removes
            // again by returning p.
            const float coeff = kDiffusionCoeff[k] * diffusion;
            const float f = read_linear(h, diffusion_delay_[ch * 3 + k]);
            const float w = y + coeff * f;
            h.write(w);
            y = f - coeff * w;
        }
        diffused[ch] = p + (y - p) * diffusion;
    }

    // 5. Late lines with their LFO offsets.
    const double rate = params_[kModRateHz];
    const double s1 = std::sin(2.0 * std::numbers::pi * phase1_);
    const double c1 = std::cos(2.0 * std::numbers::pi * phase1_);
    const double s2 = std::sin(2.0 * std::numbers::pi * phase2_);
    const double c2 = std::cos(2.0 * std::numbers::pi * phase2_);
    phase1_ += rate / fs_;
    if (phase1_ >= 1.0) phase1_ -= 1.0;
    phase2_ += 1.317 * rate / fs_;
    if (phase2_ >= 1.0) phase2_ -= 1.0;
    const double depth = params_[kModDepthMs] * fsm;
    // The four offsets from one phase add up to zero, so modulation shifts single lines but not
    // the mean delay of their group. The second phase runs 1.317 times as fast.
    const std::array<double, 8> lfo{s1, -c1, -s1, c1, s2, -c2, -s2, c2};

    std::array<float, 8> fb{};
    float tl = 0.0f, tr = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
        const double m = depth * lfo[i];
        float h;
        if (!acoustic) {
            h = read_linear(late_[i], size_ * late_base_[i] + m);
            float& l = damping_state_[i];
            l = flush(l + (h - l) * damping_coeff_);
            fb[i] = l * mid_minus_high_[i] + h * high_gain_[i];
        } else {
            const double whole_new = round_half_away(sz.new_value * late_base_[i]);
            const double whole_old = round_half_away(sz.old_value * late_base_[i]);
            const auto at_whole = [&](double d) { return at_delay(late_[i], DelayHistory::saturate_index(d)); };
            // u is the unmodulated whole-sample read and alone feeds the acoustic loop, while the
            // modulated h goes to the outputs. Interpolation loss therefore does not build up over
            // the passes. In the room mode h serves both purposes.
            const float u = sz.weight == 1.0f ? at_whole(whole_new)
                                              : fade_mix(at_whole(whole_old), at_whole(whole_new), sz.weight);
            if (m != 0.0) {
                const float hn = late_[i].read_cubic(whole_new + m);
                h = sz.weight == 1.0f ? hn : fade_mix(late_[i].read_cubic(whole_old + m), hn, sz.weight);
            } else {
                h = u;
            }
            float& sb = ac_.bass_state[i];
            const float qb = (u - sb) * ac_.bass_coeff;
            const float y1 = sb + qb;
            sb = flush(y1 + qb);
            float& st = ac_.treble_state[i];
            const float qt = (u - st) * ac_.treble_coeff;
            const float y2 = st + qt;
            st = flush(y2 + qt);
            // y1 carries the bass and y2 everything below the treble crossover. Where both equal u
            // the terms collapse to low_gain, where y1 has faded to mid_gain, and where both have
            // faded to high_gain.
            fb[i] = y1 * (ac_.low_gain[i] - ac_.mid_gain[i]) + y2 * (ac_.mid_gain[i] - ac_.high_gain[i]) +
                    u * ac_.high_gain[i];
        }
        tl += h;
        tr += kRightSign[i] * h;
    }

    // 6. Walsh-Hadamard mixing of the feedback.
    for (std::size_t span = 1; span < 8; span <<= 1) {
        for (std::size_t i = 0; i < 8; i += 2 * span) {
            for (std::size_t j = i; j < i + span; ++j) {
                const float a = fb[j], b = fb[j + span];
                fb[j] = a + b;
                fb[j + span] = a - b;
            }
        }
    }

    // 7. Injection.
    const float sum = (diffused[0] + diffused[1]) * kHadamardNorm * 0.67f;
    const float diff = (diffused[0] - diffused[1]) * kHadamardNorm * 0.67f;
    for (std::size_t i = 0; i < 8; ++i) late_[i].write(fb[i] * kHadamardNorm + (kFedBySum[i] ? sum : diff));

    // 8. Late outputs.
    tl *= kHadamardNorm;
    tr *= kHadamardNorm;

    // 9. Reflections and widths of the acoustic room.
    float el = early[0], er = early[1];
    if (acoustic) {
        el = el * 0.89f + refl_l;
        er = er * 0.89f + refl_r;
        if (ac_.reflection_width != 1.0f) width_step(el, er, ac_.reflection_width);
        const float tail = static_cast<float>(params_[kWidth]);
        if (tail != 1.0f) width_step(tl, tr, tail);
    }

    // 10. Balance and high cut.
    const float balance = static_cast<float>(params_[kBalance]);
    float& ol = out_state_[0];
    float& orr = out_state_[1];
    // Balance 0 passes the early part and 1 the late part. The smoothed value is the filter state
    // and the wet output at once.
    ol = flush(ol + (tl * balance + el * (1.0f - balance) - ol) * high_cut_coeff_);
    orr = flush(orr + (tr * balance + er * (1.0f - balance) - orr) * high_cut_coeff_);
    float out_l = ol, out_r = orr;

    // 11. Ducking by the input level.
    if (acoustic) {
        float peak = std::fabs(in_left) > std::fabs(in_right) ? std::fabs(in_left) : std::fabs(in_right);
        if (std::isnan(in_left)) peak = std::fabs(in_right);
        // Maps the raw input level into 0 to 1: a peak of 0.125 gives 0.5 and a peak of 1 gives
        // about 0.89.
        peak = peak / (0.125f + peak);
        float& env = ac_.duck_env;
        // A rising level uses the fixed 6 ms attack, a falling one the recovery time from the
        // parameters.
        const float c = peak > env ? ac_.attack_coeff : ac_.release_coeff;
        env = flush(env + (peak - env) * c);
        const float g = 1.0f / (1.0f + env * ac_.duck_factor);
        out_l *= g;
        out_r *= g;
    }

    // 12. A fully dry mix passes the input untouched.
    if (params_[kDryWet] == 0.0) return {in_left, in_right};

    // 13. Room width.
    if (!acoustic) {
        const float width = static_cast<float>(params_[kWidth]);
        if (width != 1.0f) width_step(out_l, out_r, width);
    }

    // 14. Mix.
    const float mix = static_cast<float>(params_[kDryWet]);
    // The dry return above comes after the rings and filters have advanced, so the tail is up to
    // date when the mix is raised again.
    return {in_left * (1.0f - mix) + out_l * mix, in_right * (1.0f - mix) + out_r * mix};
}

}  // namespace tv::fx

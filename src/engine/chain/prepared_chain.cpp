/*
 * Runs a rack's modules in chain order over stereo buffers, followed by the output gain, the peak
 * guard and the meters. Modules of all kinds are built up front, so a new rack only changes order,
 * switches and controls. Incoming audio is cleaned, cut into pieces of at most kMaxBlock frames
 * and sent down the processing or the bypass path; both pass through the guard and publish the
 * same meters. The chain remembers what each module last received, and the tempo setters update
 * that record too, so unchanged modules can be skipped.
 */
#include "engine/chain/prepared_chain.hpp"

#include "fx/cabinet/convolver.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tv::engine {
namespace {

// These two index modules_ directly, so they must stay equal to ModuleKind::Cab and
// ModuleKind::HarmonicTremolo.
constexpr std::size_t kCabKind = 8;
constexpr std::size_t kHarmonicTremoloKind = 20;

using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

Lanes load(const float* p) {
    Lanes v;
    // A span can start at any float, so the address may not be 16-byte aligned; memcpy allows
    // that.
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

Lanes lanes_abs(Lanes v) {
    using Bits = std::int32_t __attribute__((vector_size(16)));
    // Clearing the sign bit gives the magnitude and leaves a NaN a NaN, so the finite test in
    // sweep still finds it.
    return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(v) & 0x7fffffff);
}

float lanes_max(Lanes v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); }

// Largest magnitude of the samples; with kClean, every sample that is not finite
// becomes 0 first. Four lanes; a maximum does not depend on the order.
template <bool kClean>
float sweep(std::span<float> samples) {
    float* p = samples.data();
    const std::size_t n = samples.size();
    const Lanes big = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Lanes peak{};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes v = load(p + i);
        Lanes a = lanes_abs(v);
        if constexpr (kClean) {
            // The compare is false for infinity and for NaN alike, so one test catches both.
            const auto finite = a <= big;
            v = finite ? v : Lanes{};
            a = finite ? a : Lanes{};
            store(p + i, v);
        }
        // A NaN loses this compare and leaves the peak as it was. Without kClean the sweep
        // therefore skips NaN but can still return infinity.
        peak = a > peak ? a : peak;
    }
    float result = lanes_max(peak);
    // The last n % 4 samples. std::max returns its first argument when the second is NaN, so
    // result must come first to match the lanes.
    for (; i < n; ++i) {
        if (kClean && !std::isfinite(p[i])) p[i] = 0.0f;
        result = std::max(result, std::fabs(p[i]));
    }
    return result;
}

void sanitize(std::span<float> samples) { sweep<true>(samples); }
float sanitize_peak(std::span<float> samples) { return sweep<true>(samples); }
float peak_of(std::span<float> samples) { return sweep<false>(samples); }

// max() that ignores a NaN operand.
float max_ignoring_nan(float a, float b) {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return std::max(a, b);
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// NaN, zero and negative values give 0, and values from 2^64 up give the largest count, because
// converting a float that does not fit the integer is undefined.
std::uint64_t saturating_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.8446744e19f) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

float meter_level_db(float linear) {
    if (linear == 0.0f || !std::isfinite(linear)) return -60.0f;
    // A linear 0.5 reads about -6 dB; 8 would be about +18 dB and is held at +12.
    return std::clamp(20.0f * std::log10(linear), -60.0f, 12.0f);
}

std::unique_ptr<PreparedChain> PreparedChain::prepare(std::uint32_t sample_rate, const RackState& rack) {
    std::unique_ptr<PreparedChain> chain(new PreparedChain());
    // A rate below 8000 is raised before anything is built from it, so sample_rate() can differ
    // from the argument.
    const float rate = static_cast<float>(std::max<std::uint32_t>(sample_rate, 8000));
    chain->sample_rate_ = rate;
    for (std::size_t k = 0; k < module_kind_count; ++k) {
        auto module = create_module(static_cast<ModuleKind>(k), kMaxBlock, rate);
        chain->modules_[k].mode = module->channel_mode();
        chain->modules_[k].module = std::move(module);
    }
    chain->guard_ = std::make_unique<fx::PeakGuard>(rate);
    chain->scratch_.assign(kMaxBlock, 0.0f);
    chain->meters_ = std::make_shared<ChainMeters>();
    chain->chain_len_ = module_kind_count;
    for (std::size_t k = 0; k < module_kind_count; ++k) chain->order_[k] = static_cast<std::uint8_t>(k);
    chain->apply_rack(rack);
    // This marks every module stale again, so the next apply_rack hands over all controls even if
    // the rack has not changed.
    chain->reset();
    return chain;
}

// Kinds that are not in the chain end up disabled, yet their controls and tempo are still kept
// current. The chain's kinds are used as array indexes without a check, so each must be below
// module_kind_count.
void PreparedChain::apply_rack(const RackState& rack) {
    enabled_.fill(false);
    chain_len_ = rack.chain.size();
    for (std::size_t i = 0; i < chain_len_; ++i) {
        const std::uint8_t kind = static_cast<std::uint8_t>(rack.chain.kinds[i]);
        order_[i] = kind;
        enabled_[kind] = rack.modules[kind].enabled;
    }
    // Once set_host_tempo has accepted a tempo, it takes precedence over the rack's own.
    const double tempo = host_tempo_ ? *host_tempo_ : static_cast<double>(rack.master.tempo_bpm);
    for (std::size_t k = 0; k < module_kind_count; ++k) {
        RackModule& module = *modules_[k].module;
        const ModuleState& state = rack.modules[k];
        Applied& last = applied_[k];
        // Bit for bit: a NaN equals itself and -0 differs from 0, as the modules see them.
        const bool tempo_moved = last.stale || !same_bits(last.tempo_bpm, tempo);
        // A flipped switch also counts as a change, so the controls are handed over again although
        // set_controls does not receive the switch.
        const bool values_moved = last.stale || last.enabled != state.enabled ||
                                  std::memcmp(last.values.data(), state.values.data(), sizeof last.values) != 0;
        if (tempo_moved) {
            module.set_tempo(tempo);
            last.tempo_bpm = tempo;
        }
        if (values_moved) {
            module.set_controls(ControlValues(state.values), module_kind_info(static_cast<ModuleKind>(k)));
            last.values = state.values;
            last.enabled = state.enabled;
            ++applications_[k];
        }
        last.stale = false;
    }
    master_bypass_ = rack.master.bypass;
    // A level of 0 dB gives a gain of 1 and -6 dB about 0.5. A result that is not finite falls
    // back to unity.
    float gain = std::pow(10.0f, rack.master.level_db / 20.0f);
    if (!std::isfinite(gain)) gain = 1.0f;
    guard_->configure(rack.master.peak_guard_enabled, rack.master.guard, gain);
}

// Clears the running audio state and the clip hold. The host tempo and the bypass flags stay, and
// the meters keep their last values until the next block.
void PreparedChain::reset() {
    for (auto& slot : modules_) slot.module->reset();
    // A reset module takes the whole next rack, as it did before it was reset.
    for (Applied& last : applied_) last.stale = true;
    guard_->reset();
    samples_done_ = 0;
    clip_until_ = 0;
}

void PreparedChain::process_block(std::span<float> left, std::span<float> right, ChainTap* tap) {
    // Frames past the end of the shorter side are left untouched.
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < frames; start += kMaxBlock) {
        const std::size_t n = std::min(kMaxBlock, frames - start);
        auto l = left.subspan(start, n);
        auto r = right.subspan(start, n);
        // Cleaning comes before the choice of path, so a bypassed chain also turns NaN and
        // infinity into 0.
        sanitize(l);
        sanitize(r);
        if (external_bypass || master_bypass_) {
            bypass_sub_block(l, r, tap);
        } else {
            process_sub_block(l, r, tap);
        }
    }
}

// Picks the peak reading, the guard's true peak if it has one and the output level otherwise, and
// restarts the clip hold when that is -0.1 dB or more. Callers add the block to samples_done_
// first, so the hold counts from the block's end: 1500 ms at 48000 Hz is 72000 frames.
void PreparedChain::note_peak(const fx::PeakGuardReport& result, float output_db, float& peak_db) {
    if (result.has_true_peak != 0) {
        const float tp = result.true_peak;
        float level = -60.0f;
        if (tp != 0.0f && std::isfinite(tp)) level = std::max(-60.0f, 20.0f * std::log10(tp));
        peak_db = std::min(level, 12.0f);
    } else {
        peak_db = output_db;
    }
    // A true peak above +12 dB is capped to +12 and still counts as a clip.
    if (peak_db >= -0.1f) {
        clip_until_ = samples_done_ + saturating_count(std::floor(sample_rate_ * 1500.0f / 1000.0f));
    }
}

// The signal starts as a mono mix in scratch_ and moves to left and right at the first enabled
// stereo module. The block must not exceed kMaxBlock frames, the size of scratch_.
void PreparedChain::process_sub_block(std::span<float> left, std::span<float> right, ChainTap* tap) {
    const std::size_t n = left.size();
    std::span<float> mono(scratch_.data(), n);
    for (std::size_t j = 0; j < n; ++j) mono[j] = (left[j] + right[j]) * 0.5f;
    const float input_db = meter_level_db(peak_of(mono));

    bool stereo = false;
    float reduction = 0.0f, gate = 0.0f, drive = 0.0f;
    for (std::size_t i = 0; i < chain_len_; ++i) {
        const std::uint8_t k = order_[i];
        if (!enabled_[k]) continue;
        ModuleSlot& slot = modules_[k];
        if (!stereo) {
            if (slot.mode == ChannelMode::Stereo) {
                std::copy(mono.begin(), mono.end(), left.begin());
                std::copy(mono.begin(), mono.end(), right.begin());
                slot.module->process_stereo(left, right);
                // From here on left and right hold the signal, and mono is only a work buffer.
                stereo = true;
            } else {
                slot.module->process_mono(mono);
            }
        } else if (slot.mode == ChannelMode::Mono) {
            // A mono module after the split gets the average of both sides, and its result
            // replaces both: 0.6 and 0.2 go in as 0.4. Any stereo difference ends here.
            for (std::size_t j = 0; j < n; ++j) mono[j] = (left[j] + right[j]) * 0.5f;
            slot.module->process_mono(mono);
            std::copy(mono.begin(), mono.end(), left.begin());
            std::copy(mono.begin(), mono.end(), right.begin());
        } else {
            slot.module->process_stereo(left, right);
        }
        // Each meter shows the largest value among the enabled modules, not a sum.
        reduction = max_ignoring_nan(reduction, slot.module->gain_reduction_db());
        gate = max_ignoring_nan(gate, slot.module->gate_amount());
        drive = max_ignoring_nan(drive, slot.module->aux_meter());
    }
    if (!stereo) {
        std::copy(mono.begin(), mono.end(), left.begin());
        std::copy(mono.begin(), mono.end(), right.begin());
    }

    fx::PeakGuard& guard = *guard_;
    fx::PeakGuardLevel& level = guard.level();
    if (level.current == level.target) {
        // A settled glide steps to the same gain every frame; unity changes nothing.
        const float gain = level.current;
        if (gain != 1.0f) {
            for (std::size_t j = 0; j < n; ++j) {
                left[j] *= gain;
                right[j] *= gain;
            }
        }
    } else {
        float gain = level.current;
        const float target = level.target;
        const float coeff = level.coeff;
        for (std::size_t j = 0; j < n; ++j) {
            // Each frame closes the fraction coeff of the remaining gap: from 1 towards 0.5 with a
            // coeff of 0.1 the gain goes to 0.95, then 0.905. Storing it after the loop lets the
            // next block go on without a jump.
            gain += (target - gain) * coeff;
            left[j] *= gain;
            right[j] *= gain;
        }
        level.current = gain;
    }

    const bool true_peak = guard.settings().mode == fx::PeakGuardMode::TruePeak;
    // In true-peak mode the tap runs before the guard, so what it writes is guarded and metered
    // too. Otherwise it runs last, after both.
    if (true_peak && tap != nullptr) tap->process(left, right);
    const fx::PeakGuardReport result = guard.process_block(left, right, false);
    // Measures the output and also zeroes any NaN or infinity that the modules or the guard left
    // in it.
    const float output_peak = std::max(sanitize_peak(left), sanitize_peak(right));

    const float guard_reduction = meter_level_db(result.min_gain);
    const float output_db = meter_level_db(output_peak);
    samples_done_ += n;
    float peak_db = output_db;
    note_peak(result, output_db, peak_db);

    // The fields do not depend on each other, so relaxed order is enough; a reader may see values
    // from two neighbouring blocks.
    ChainMeters& m = *meters_;
    m.input_db.store(input_db, std::memory_order_relaxed);
    m.output_db.store(output_db, std::memory_order_relaxed);
    m.peak_db.store(peak_db, std::memory_order_relaxed);
    // The guard's lowest gain becomes a positive reduction, 0.5 giving about 6 dB, and the larger
    // of it and the modules' value is shown.
    m.gain_reduction_db.store(std::max(reduction, -guard_reduction), std::memory_order_relaxed);
    m.gate.store(gate, std::memory_order_relaxed);
    m.drive.store(drive, std::memory_order_relaxed);
    m.clip.store(samples_done_ < clip_until_, std::memory_order_relaxed);

    if (!true_peak && tap != nullptr) tap->process(left, right);
}

// Runs no module and applies no output gain, so the modules' state stands still meanwhile. The
// input level is that of the louder side, not of the mono mix.
void PreparedChain::bypass_sub_block(std::span<float> left, std::span<float> right, ChainTap* tap) {
    const std::size_t n = left.size();
    const float input_db = meter_level_db(std::max(peak_of(left), peak_of(right)));
    fx::PeakGuard& guard = *guard_;
    const bool true_peak = guard.settings().mode == fx::PeakGuardMode::TruePeak;
    if (true_peak && tap != nullptr) tap->process(left, right);

    const fx::PeakGuardReport result = guard.process_block(left, right, true);
    samples_done_ += n;
    const float output_db = meter_level_db(std::max(peak_of(left), peak_of(right)));
    float peak_db = output_db;
    // Without a true peak a loud bypassed block starts no clip hold. One that is already running
    // still expires, because samples_done_ moves on.
    if (result.has_true_peak != 0) note_peak(result, output_db, peak_db);

    ChainMeters& m = *meters_;
    m.input_db.store(input_db, std::memory_order_relaxed);
    m.output_db.store(output_db, std::memory_order_relaxed);
    m.peak_db.store(peak_db, std::memory_order_relaxed);
    m.gain_reduction_db.store(-meter_level_db(result.min_gain), std::memory_order_relaxed);
    m.gate.store(0.0f, std::memory_order_relaxed);
    m.drive.store(0.0f, std::memory_order_relaxed);
    m.clip.store(samples_done_ < clip_until_, std::memory_order_relaxed);

    if (!true_peak && tap != nullptr) tap->process(left, right);
}

void PreparedChain::set_impulse(const SharedImpulse& impulse) { modules_[kCabKind].module->set_impulse(impulse); }

// The cab module takes ownership of next, and the caller owns what comes back, so the caller
// decides on which thread it is freed.
std::unique_ptr<fx::Convolver> PreparedChain::swap_impulse(std::unique_ptr<fx::Convolver> next) {
    return modules_[kCabKind].module->swap_impulse(std::move(next));
}

void PreparedChain::set_host_tempo(double bpm) {
    // A rejected tempo leaves the earlier host tempo in force.
    if (!std::isfinite(bpm) || bpm < 20.0) return;
    host_tempo_ = bpm;
    for (std::size_t k = 0; k < module_kind_count; ++k) {
        modules_[k].module->set_tempo(bpm);
        // Recorded so that the next apply_rack does not send the same tempo again.
        applied_[k].tempo_bpm = bpm;
    }
}

void PreparedChain::sync_transport(bool playing, double tempo_bpm, double position) {
    RackModule& module = *modules_[kHarmonicTremoloKind].module;
    module.set_tempo(tempo_bpm);
    // The next apply_rack compares against this and sends its own tempo again if the two differ.
    applied_[kHarmonicTremoloKind].tempo_bpm = tempo_bpm;
    module.sync_transport(playing, position);
}

// Carries a running guard over to this chain, but only if rate and mode agree. The swap leaves
// previous with a usable guard, and the adopted one keeps its settings until apply_rack configures
// it.
void PreparedChain::adopt_guard(PreparedChain& previous) {
    if (previous.sample_rate_ == sample_rate_ && previous.guard_mode() == guard_mode()) {
        std::swap(guard_, previous.guard_);
    }
}

fx::PeakGuardMode PreparedChain::guard_mode() const { return guard_->settings().mode; }

std::size_t PreparedChain::latency_frames() const {
    // render_offline cuts this many frames from the front, so the value must match the guard's
    // real delay.
    return guard_mode() == fx::PeakGuardMode::TruePeak ? kGuardLookahead : 0;
}

}  // namespace tv::engine

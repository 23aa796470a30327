/*
 * Turns a mono buffer into a cabinet sound by convolving a copy of it, filtering that copy and
 * mixing it back over the untouched input. Control changes arrive through set_controls, which
 * redesigns only the filters whose setting has moved and gives mix and level new targets to glide
 * to. The constructor prepares the built-in responses up front, so changing model merely selects
 * another convolver. A loaded response sits beside them and can be built here or swapped in
 * ready-made.
 */
#include "engine/modules/cab_module.hpp"

#include "fx/dsp/biquad_runs.hpp"
#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>

// The run form's vector helpers are inlined into its target clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::engine {
namespace {

constexpr std::size_t kPartitionBlock = 128;
constexpr float kAirHz = 4000.0f;

// Infinity as well as NaN gives the low limit. The test is needed because std::clamp lets NaN
// through.
float clamp_or_low(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The wet and dry mix while the mix or level still glides.
struct SmoothedMix {
    float* out;  // holds the dry samples
    OnePoleSmoother mix;
    OnePoleSmoother level;
    // Each call advances both smoothers by one sample and overwrites the dry sample at i, so it
    // must run exactly once per sample, in order.
    [[gnu::always_inline]] void operator()(std::size_t i, float w) {
        const float m = mix.next();
        const float l = level.next();
        out[i] = std::clamp((m * w + (1.0f - m) * out[i]) * l, -1.8f, 1.8f);
    }
};

}  // namespace

// The scratch buffer holds at least one 128-sample partition, even when max_block is 0. Rates
// below 8000 Hz are raised, so all later filter designs work from the raised rate.
CabModule::CabModule(std::size_t max_block, float sample_rate)
    : scratch_(std::max<std::size_t>(max_block, kPartitionBlock), 0.0f), sample_rate_(std::max(sample_rate, 8000.0f)) {
    const auto rate = static_cast<std::uint32_t>(std::lround(sample_rate_));
    builtin_.reserve(builtin_cabinet_count);
    for (std::size_t m = 0; m < builtin_cabinet_count; ++m) {
        const std::vector<float> ir = synthesize_cabinet_ir(m, rate);
        builtin_.emplace_back(ir, kPartitionBlock);
    }
    const double r = sample_rate_;
    // 72 Hz here and 6600 Hz below match the starting last_low_cut_hz_ and last_high_cut_hz_,
    // which lets set_controls skip a redesign while the controls stay there. Change each pair
    // together.
    low_cut_.set(fx::highpass_biquad(cap_frequency(72.0, r), r, 0.707));
    high_cut_.set(fx::lowpass_biquad(cap_frequency(6600.0, r), r, 0.707));
    thump_.set(fx::peaking_biquad(cap_frequency(104.0, r), 1.0, r, 1.1));
    // The shelf is left out when its corner lies above 0.45 of the rate: at 8000 Hz the limit is
    // 3600 Hz, below 4000. set_controls repeats this test.
    if (0.45 * r < kAirHz) {
        air_.set_identity();
    } else {
        air_.set(fx::high_shelf_biquad(kAirHz, 1.0, r, 0.707));
    }
    mix_.set_time(0.012f, sample_rate_);
    level_.set_time(0.012f, sample_rate_);
    mix_.current = mix_.target = 1.0f;
    level_.current = level_.target = 1.0f;
}

void CabModule::set_controls(ControlValues values, const ModuleKindInfo&) {
    const Controls& c = controls_;
    const double r = sample_rate_;
    // fmax turns NaN into 0, so the cast below is defined. A value of 2.6 selects model 3, and 9
    // selects the custom model.
    const float model = std::round(std::fmax(c.model.read(values), 0.0f));
    model_ = model >= static_cast<float>(custom_model) ? custom_model : static_cast<std::size_t>(model);

    const float mix = std::clamp(c.mix.read(values), 0.0f, 1.0f);
    // NaN passes through the clamp, and in that case the previous mix target stays.
    if (std::isfinite(mix)) mix_.target = mix;
    const float level_db = std::clamp(c.level.read(values), -12.0f, 12.0f);
    const float level = std::isfinite(level_db) ? std::pow(10.0f, level_db / 20.0f) : 1.0f;
    level_.target = level;

    const float low_cut = clamp_or_low(c.low_cut.read(values), 40.0f, 220.0f);
    // The comparison is with the last designed value, not the last value read, so slow movement
    // still adds up to a redesign: from 72 Hz, 72.15 is skipped and 72.25 is applied. The filters
    // below work the same way with their own thresholds.
    if (std::abs(low_cut - last_low_cut_hz_) > 0.2f) {
        low_cut_.set(fx::highpass_biquad(cap_frequency(std::max(low_cut, 10.0f), r), r, 0.707));
        last_low_cut_hz_ = low_cut;
    }
    const float high_cut = clamp_or_low(c.high_cut.read(values), 3200.0f, 12000.0f);
    if (std::abs(high_cut - last_high_cut_hz_) > 5.0f) {
        high_cut_.set(fx::lowpass_biquad(cap_frequency(std::max(high_cut, 10.0f), r), r, 0.707));
        last_high_cut_hz_ = high_cut;
    }
    const float thump = clamp_or_low(c.resonance.read(values), -6.0f, 6.0f);
    if (std::abs(thump - last_thump_db_) > 0.02f) {
        thump_.set(fx::peaking_biquad(cap_frequency(104.0, r), std::clamp(0.55f * thump, -6.0f, 4.5f), r, 1.1));
        last_thump_db_ = thump;
    }
    const float air = clamp_or_low(c.air.read(values), -6.0f, 6.0f);
    if (std::abs(air - last_air_db_) > 0.02f) {
        if (0.45 * r < kAirHz) {
            air_.set_identity();
        } else {
            air_.set(fx::high_shelf_biquad(kAirHz, air, r, 0.707));
        }
        last_air_db_ = air;
    }
}

// The index stays in range because set_controls limits model_ to custom_model, which equals the
// number of built-in responses. The reference to a custom convolver ends when the response is
// replaced.
fx::Convolver& CabModule::active_convolver() {
    if (model_ == custom_model) return custom_ ? *custom_ : builtin_[0];
    return builtin_[model_];
}

// Works in runs no longer than the scratch buffer, so any buffer length is accepted: with 128
// samples of scratch, 300 samples run as 128, 128 and 44. The buffer keeps the dry signal until
// the mix step overwrites it.
void CabModule::process_mono(std::span<float> buffer) {
    fx::Convolver& convolver = active_convolver();
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t n = std::min(scratch_.size(), buffer.size() - done);
        const std::span<float> dry = buffer.subspan(done, n);
        const std::span<float> wet(scratch_.data(), n);
        std::copy(dry.begin(), dry.end(), wet.begin());
        convolver.process(wet);
        // The four filters as one cascade over the run; only the first sees an input that
        // may not be finite.
        std::array<fx::BiquadDf1<double>, 4> sections{low_cut_, high_cut_, thump_, air_};
        const float* const in = wet.data();
        float* const out = dry.data();
        auto read = [in](std::size_t i) __attribute__((always_inline)) { return in[i]; };
        if (mix_.current == mix_.target && level_.current == level_.target) {
            // Settled smoothers would step by exactly zero.
            const float mix = mix_.current;
            const float level = level_.current;
            fx::cascade_run(sections, n, read, [out, mix, level](std::size_t i, float w) __attribute__((always_inline)) {
                out[i] = std::clamp((mix * w + (1.0f - mix) * out[i]) * level, -1.8f, 1.8f);
            });
        } else {
            // The functor holds copies of the smoothers. Storing the returned ones keeps the glide
            // going; without that, each run would start it again from the same point.
            const auto [unused, mixed] = fx::cascade_run(sections, n, read, SmoothedMix{out, mix_, level_});
            mix_ = mixed.mix;
            level_ = mixed.level;
        }
        // The cascade ran on copies, so the filter histories must be stored back before the next
        // run or its start would click.
        low_cut_ = sections[0];
        high_cut_ = sections[1];
        thump_ = sections[2];
        air_ = sections[3];
        done += n;
    }
}

void CabModule::reset() {
    for (fx::Convolver& c : builtin_) c.reset();
    if (custom_) custom_->reset();
    low_cut_.clear();
    high_cut_.clear();
    thump_.clear();
    air_.clear();
    mix_.reset();
    level_.reset();
}

// Builds the convolver on the calling thread, which allocates. An empty impulse unloads the custom
// response.
void CabModule::set_impulse(const SharedImpulse& impulse) {
    if (!impulse) {
        custom_.reset();
        return;
    }
    custom_ = std::make_unique<fx::Convolver>(*impulse, kPartitionBlock);
}

// Only exchanges pointers. The caller receives the previous convolver, possibly null, and decides
// where it is destroyed; passing null unloads the response.
std::unique_ptr<fx::Convolver> CabModule::swap_impulse(std::unique_ptr<fx::Convolver> next) {
    std::swap(custom_, next);
    return next;
}

std::unique_ptr<RackModule> make_cab_module(std::size_t max_block, float sample_rate) {
    return std::make_unique<CabModule>(max_block, sample_rate);
}

}  // namespace tv::engine

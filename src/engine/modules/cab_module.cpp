#include "engine/modules/cab_module.hpp"

#include "engine/modules/module_makers.hpp"
#include "fx/dsp/biquad.hpp"
#include "fx/dsp/simd_level.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tv::engine {
namespace {

constexpr std::size_t kPartitionBlock = 128;
constexpr float kAirHz = 4000.0f;

float clamp_or_low(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The four tone sections in series as the four lanes of one vector: lane k runs
// section k on the sample kLag x k behind lane 0, so each lane waits on its
// neighbour's output of kLag steps before rather than of the step before. Every
// lane does the same double operations as ModuleBiquad::process_finite, so the
// output keeps its bits on every path.
#pragma GCC diagnostic ignored "-Wpsabi"
using D4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using L4 = std::int64_t __attribute__((vector_size(32)));

constexpr std::size_t kLag = 3;
constexpr std::size_t kSections = 4;

struct Cascade {
    D4 b0, b1, b2, a1, a2;
    D4 x1, x2, y1, y2;
};

// One step: lane 0 takes `in`, lane k the output lane k - 1 gave kLag steps ago
// (`fed`). Returns the lanes' float outputs; a lane whose output is not finite
// outputs 0 and clears its memory. `active` (all lanes when kAll) masks lanes
// whose sample lies outside the run: they keep their memory.
template <bool kAll>
[[gnu::always_inline]] inline F4 cascade_step(Cascade& c, double in, D4 fed, L4 active) {
    const D4 x = __builtin_shufflevector(fed, D4{in, in, in, in}, 4, 0, 1, 2);
    const D4 past = (c.b1 * c.x1 + c.b2 * c.x2) - (c.a1 * c.y1 + c.a2 * c.y2);
    const D4 y = c.b0 * x + past;
    F4 out = __builtin_convertvector(y, F4);
    const I4 bits = std::bit_cast<I4>(out) & 0x7f800000;
    I4 bad = bits == 0x7f800000;
    if constexpr (!kAll) bad &= __builtin_convertvector(active, I4);
    D4 x1 = x, x2 = c.x1, y1 = y, y2 = c.y1;
    const auto halves = std::bit_cast<std::array<std::uint64_t, 2>>(bad);
    if (__builtin_expect((halves[0] | halves[1]) != 0, 0)) {
        const L4 wide = __builtin_convertvector(bad, L4);
        const D4 zero{};
        x1 = wide ? zero : x1;
        x2 = wide ? zero : x2;
        y1 = wide ? zero : y1;
        y2 = wide ? zero : y2;
        out = bad ? F4{} : out;
    }
    if constexpr (kAll) {
        c.x1 = x1, c.x2 = x2, c.y1 = y1, c.y2 = y2;
    } else {
        c.x1 = active ? x1 : c.x1;
        c.x2 = active ? x2 : c.x2;
        c.y1 = active ? y1 : c.y1;
        c.y2 = active ? y2 : c.y2;
    }
    return out;
}

// w[0..n) through the four sections in place (inputs finite).
[[gnu::always_inline]] inline void cascade_body(ModuleBiquad* const* sections, float* w, std::size_t n) {
    Cascade c;
    for (std::size_t k = 0; k < kSections; ++k) {
        const ModuleBiquad& s = *sections[k];
        c.b0[k] = s.b0, c.b1[k] = s.b1, c.b2[k] = s.b2, c.a1[k] = s.a1, c.a2[k] = s.a2;
        c.x1[k] = s.x1, c.x2[k] = s.x2, c.y1[k] = s.y1, c.y2[k] = s.y2;
    }
    constexpr std::size_t kDepth = kLag * (kSections - 1);  // lane 3's lag behind lane 0
    D4 fed[kLag] = {};  // the outputs of the last kLag steps as doubles, oldest first
    auto shift_in = [&](F4 out) {
        for (std::size_t i = 0; i + 1 < kLag; ++i) fed[i] = fed[i + 1];
        fed[kLag - 1] = __builtin_convertvector(out, D4);
    };
    // Lanes whose sample is outside the run at step t sit still.
    auto masked = [&](std::size_t t) {
        L4 active;
        for (std::size_t k = 0; k < kSections; ++k) active[k] = t >= kLag * k && t < n + kLag * k ? -1 : 0;
        const F4 out = cascade_step<false>(c, t < n ? static_cast<double>(w[t]) : 0.0, fed[0], active);
        if (t >= kDepth) w[t - kDepth] = out[3];
        shift_in(out);
    };
    std::size_t t = 0;
    for (; t < std::min(n, kDepth); ++t) masked(t);
    for (; t < n; ++t) {
        const F4 out = cascade_step<true>(c, static_cast<double>(w[t]), fed[0], L4{});
        w[t - kDepth] = out[3];
        shift_in(out);
    }
    for (; t < n + kDepth; ++t) masked(t);
    for (std::size_t k = 0; k < kSections; ++k) {
        ModuleBiquad& s = *sections[k];
        s.x1 = c.x1[k], s.x2 = c.x2[k], s.y1 = c.y1[k], s.y2 = c.y2[k];
    }
}

[[gnu::always_inline]] inline void sanitized_cascade(ModuleBiquad* const* sections, float* w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) w[i] = std::isfinite(w[i]) ? w[i] : 0.0f;
    cascade_body(sections, w, n);
}

[[gnu::target("avx2,fma")]] void cascade_avx2(ModuleBiquad* const* sections, float* w, std::size_t n) {
    sanitized_cascade(sections, w, n);
}
[[gnu::target("sse4.1")]] void cascade_sse41(ModuleBiquad* const* sections, float* w, std::size_t n) {
    sanitized_cascade(sections, w, n);
}
void cascade_scalar(ModuleBiquad* const* sections, float* w, std::size_t n) { sanitized_cascade(sections, w, n); }

// The wet/dry mix at a settled mix and level.
[[gnu::always_inline]] inline void mix_body(float* __restrict dry, const float* __restrict wet, std::size_t n,
                                            float mix, float level) {
    for (std::size_t i = 0; i < n; ++i) dry[i] = std::clamp((mix * wet[i] + (1.0f - mix) * dry[i]) * level, -1.8f, 1.8f);
}
[[gnu::target("avx2,fma")]] void mix_avx2(float* dry, const float* wet, std::size_t n, float mix, float level) {
    mix_body(dry, wet, n, mix, level);
}
[[gnu::target("sse4.1")]] void mix_sse41(float* dry, const float* wet, std::size_t n, float mix, float level) {
    mix_body(dry, wet, n, mix, level);
}
void mix_scalar(float* dry, const float* wet, std::size_t n, float mix, float level) { mix_body(dry, wet, n, mix, level); }

void mix_settled(float* dry, const float* wet, std::size_t n, float mix, float level) {
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return mix_avx2(dry, wet, n, mix, level);
        case fx::SimdLevel::Sse41: return mix_sse41(dry, wet, n, mix, level);
        case fx::SimdLevel::Scalar: break;
    }
    mix_scalar(dry, wet, n, mix, level);
}


}  // namespace

CabModule::CabModule(std::size_t max_block, float sample_rate)
    : scratch_(std::max<std::size_t>(max_block, kPartitionBlock), 0.0f), sample_rate_(std::max(sample_rate, 8000.0f)) {
    const auto rate = static_cast<std::uint32_t>(std::lround(sample_rate_));
    builtin_.reserve(builtin_cabinet_count);
    for (std::size_t m = 0; m < builtin_cabinet_count; ++m) {
        const std::vector<float> ir = synthesize_cabinet_ir(m, rate);
        builtin_.emplace_back(ir, kPartitionBlock);
    }
    const double r = sample_rate_;
    low_cut_.set(fx::highpass_biquad(cap_frequency(72.0, r), r, 0.707));
    high_cut_.set(fx::lowpass_biquad(cap_frequency(6600.0, r), r, 0.707));
    thump_.set(fx::peaking_biquad(cap_frequency(104.0, r), 1.0, r, 1.1));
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

void CabModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const double r = sample_rate_;
    const float model = std::round(std::fmax(read_control(values, info, "model"), 0.0f));
    model_ = model >= static_cast<float>(custom_model) ? custom_model : static_cast<std::size_t>(model);

    const float mix = std::clamp(read_control(values, info, "mix"), 0.0f, 1.0f);
    if (std::isfinite(mix)) mix_.target = mix;
    const float level_db = std::clamp(read_control(values, info, "level"), -12.0f, 12.0f);
    const float level = std::isfinite(level_db) ? std::pow(10.0f, level_db / 20.0f) : 1.0f;
    level_.target = level;

    const float low_cut = clamp_or_low(read_control(values, info, "low_cut"), 40.0f, 220.0f);
    if (std::abs(low_cut - last_low_cut_hz_) > 0.2f) {
        low_cut_.set(fx::highpass_biquad(cap_frequency(std::max(low_cut, 10.0f), r), r, 0.707));
        last_low_cut_hz_ = low_cut;
    }
    const float high_cut = clamp_or_low(read_control(values, info, "high_cut"), 3200.0f, 12000.0f);
    if (std::abs(high_cut - last_high_cut_hz_) > 5.0f) {
        high_cut_.set(fx::lowpass_biquad(cap_frequency(std::max(high_cut, 10.0f), r), r, 0.707));
        last_high_cut_hz_ = high_cut;
    }
    const float thump = clamp_or_low(read_control(values, info, "resonance"), -6.0f, 6.0f);
    if (std::abs(thump - last_thump_db_) > 0.02f) {
        thump_.set(fx::peaking_biquad(cap_frequency(104.0, r), std::clamp(0.55f * thump, -6.0f, 4.5f), r, 1.1));
        last_thump_db_ = thump;
    }
    const float air = clamp_or_low(read_control(values, info, "air"), -6.0f, 6.0f);
    if (std::abs(air - last_air_db_) > 0.02f) {
        if (0.45 * r < kAirHz) {
            air_.set_identity();
        } else {
            air_.set(fx::high_shelf_biquad(kAirHz, air, r, 0.707));
        }
        last_air_db_ = air;
    }
}

void run_cab_tone_sections(std::span<ModuleBiquad* const, 4> sections, std::span<float> samples) {
    float* const w = samples.data();
    const std::size_t n = samples.size();
    switch (fx::active_simd_level()) {
        case fx::SimdLevel::Avx2: return cascade_avx2(sections.data(), w, n);
        case fx::SimdLevel::Sse41: return cascade_sse41(sections.data(), w, n);
        case fx::SimdLevel::Scalar: break;
    }
    cascade_scalar(sections.data(), w, n);
}

fx::Convolver& CabModule::active_convolver() {
    if (model_ == custom_model) return custom_ ? *custom_ : builtin_[0];
    return builtin_[model_];
}

void CabModule::process_mono(std::span<float> buffer) {
    fx::Convolver& convolver = active_convolver();
    ModuleBiquad* const sections[kSections] = {&low_cut_, &high_cut_, &thump_, &air_};
    // The smoothers run in locals: the buffer could alias the members, so every
    // store would reload them.
    OnePoleSmoother mix_glide = mix_;
    OnePoleSmoother level_glide = level_;
    float* const wet = scratch_.data();
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t n = std::min(scratch_.size(), buffer.size() - done);
        float* const dry = buffer.data() + done;
        std::copy_n(dry, n, wet);
        convolver.process(std::span<float>(wet, n));
        run_cab_tone_sections(sections, std::span<float>(wet, n));
        if (mix_glide.current == mix_glide.target && level_glide.current == level_glide.target) {
            // Settled smoothers would step by exactly zero.
            mix_settled(dry, wet, n, mix_glide.current, level_glide.current);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const float mix = mix_glide.next();
                const float level = level_glide.next();
                dry[i] = std::clamp((mix * wet[i] + (1.0f - mix) * dry[i]) * level, -1.8f, 1.8f);
            }
        }
        done += n;
    }
    mix_ = mix_glide;
    level_ = level_glide;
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

void CabModule::set_impulse(const SharedImpulse& impulse) {
    if (!impulse) {
        custom_.reset();
        return;
    }
    custom_ = std::make_unique<fx::Convolver>(*impulse, kPartitionBlock);
}

std::unique_ptr<fx::Convolver> CabModule::swap_impulse(std::unique_ptr<fx::Convolver> next) {
    std::swap(custom_, next);
    return next;
}

std::unique_ptr<RackModule> make_cab_module(std::size_t max_block, float sample_rate) {
    return std::make_unique<CabModule>(max_block, sample_rate);
}

}  // namespace tv::engine

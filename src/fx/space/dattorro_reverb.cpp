#include "fx/space/dattorro_reverb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/invariant.hpp"

#include "fx/dsp/simd_level.hpp"
#include "fx/dsp/sine_series.hpp"

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {
namespace {

constexpr float kTwoPi = 6.28318548f;
constexpr std::uint64_t kMaxHistory = std::uint64_t{1} << 61;

constexpr std::array<double, 4> kTankAllpassAt48k = {142, 107, 379, 277};
constexpr double kDiffuserExtraAt48k = 5;
constexpr std::array<double, 4> kTankDelayAt48k = {672, 4453, 1800, 3720};
constexpr std::array<double, 2> kOutputAllpassAt48k = {677, 913};
constexpr double kExcursionAt48k = 4;
constexpr double kPredelayBaseAt48k = 3072;
constexpr std::array<float, 4> kLfoIncrementAt48k = {0.00053f, 0.00089f, 0.00101f, 0.00121f};
constexpr std::array<float, 4> kDiffuserScale = {0.75f, 0.75f, 0.625f, 0.625f};
constexpr std::array<float, 4> kStartPhases = {0.0f, 1.04719758f, 2.09439516f, 3.14159274f};

float clamp_rate(float rate) {
    if (!std::isfinite(rate)) return 48000.0f;
    return std::clamp(rate, 8000.0f, 384000.0f);
}

std::uint64_t saturate_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::uint64_t scaled(double length_at_48k, float fs) {
    const double n = std::round(length_at_48k * static_cast<double>(fs) / 48000.0);
    return std::max<std::uint64_t>(saturate_u64(n), 1);
}

using Lanes = float __attribute__((vector_size(16)));
using Counts = std::int32_t __attribute__((vector_size(16)));

// Subnormal values are stored and kept as +0, so a dying tail ends in exact zeros.
float stored(float v) {
    const bool subnormal = (std::fabs(v) < std::numeric_limits<float>::min()) & (v != 0.0f);
    return subnormal ? 0.0f : v;
}

Counts subnormal_lanes(Lanes v) {
    const Lanes magnitude = std::bit_cast<Lanes>(std::bit_cast<Counts>(v) & 0x7fffffff);
    return (magnitude < std::numeric_limits<float>::min()) & (v != 0.0f);
}

Lanes stored_lanes(Lanes v) {
    return std::bit_cast<Lanes>(std::bit_cast<Counts>(v) & ~subnormal_lanes(v));
}

// The tank allpasses and the feedback matrix over a span of frames, line by line
// with frames in the vector lanes: h, g, the feedback and wet outputs are indexed
// from `from`, the history pointers from the span's start.
struct TankPass {
    const float* h[4];
    const float* read[4];
    const float* old[4];
    float* write[4];
    float* delay_odd[2];  // lines 1 and 3
    const float* g;
    float decay;
    float* feedback_even[2];  // lines 0 and 2, before their input
    float* wet_left;
    float* wet_right;
    std::size_t from;
    std::size_t frames;
    std::int64_t allpass_delta[4];  // nonzero samples written minus overwritten
    std::int64_t delay_added[2];    // nonzero samples written to lines 1 and 3
};

using V8 = float __attribute__((vector_size(32)));
using V8u = float __attribute__((vector_size(32), aligned(4)));
using C8 = std::int32_t __attribute__((vector_size(32)));
using V4u = float __attribute__((vector_size(16), aligned(4)));

template <typename V>
struct VectorOf;
template <>
struct VectorOf<Lanes> {
    using Unaligned = V4u;
    using Count = Counts;
};
template <>
struct VectorOf<V8> {
    using Unaligned = V8u;
    using Count = C8;
};

template <typename V>
[[gnu::always_inline]] inline V load_v(const float* p) {
    return *reinterpret_cast<const typename VectorOf<V>::Unaligned*>(p);
}
template <typename V>
[[gnu::always_inline]] inline void store_v(float* p, V v) {
    *reinterpret_cast<typename VectorOf<V>::Unaligned*>(p) = v;
}
// Four vectors of four as a 4 x 4 matrix, rows into columns.
[[gnu::always_inline]] inline void transpose4(Lanes (&v)[4]) {
    const Lanes t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const Lanes t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const Lanes t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const Lanes t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

template <typename V>
[[gnu::always_inline]] inline V stored_v(V v) {
    using C = typename VectorOf<V>::Count;
    const V magnitude = std::bit_cast<V>(std::bit_cast<C>(v) & 0x7fffffff);
    const C subnormal = (magnitude < std::numeric_limits<float>::min()) & (v != 0.0f);
    return std::bit_cast<V>(std::bit_cast<C>(v) & ~subnormal);
}

template <typename V>
[[gnu::always_inline]] inline V load(const float* at) {
    if constexpr (std::is_same_v<V, float>) {
        return *at;
    } else {
        return load_v<V>(at);
    }
}
template <typename V>
[[gnu::always_inline]] inline void store(float* at, V v) {
    if constexpr (std::is_same_v<V, float>) {
        *at = v;
    } else {
        store_v<V>(at, v);
    }
}
template <typename V>
[[gnu::always_inline]] inline V keep(V v) {
    if constexpr (std::is_same_v<V, float>) {
        return stored(v);
    } else {
        return stored_v<V>(v);
    }
}

// One frame (V = float) or a vector of frames: the same operations in the same order.
template <typename V, typename C>
[[gnu::always_inline]] inline void tank_frames(TankPass& p, std::size_t t, C (&ap)[4], C (&added)[2]) {
    const std::size_t u = p.from + t;
    const V g = load<V>(p.g + u);
    V y[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const V h = load<V>(p.h[i] + u);
        const V v = load<V>(p.read[i] + t);
        const V old = load<V>(p.old[i] + t);
        y[i] = v - g * h;
        const V w = keep<V>(h + g * y[i]);
        store<V>(p.write[i] + t, w);
        if constexpr (std::is_same_v<V, float>) {
            ap[i] += static_cast<int>(w != 0.0f) - static_cast<int>(old != 0.0f);
        } else {
            ap[i] += (old != 0.0f) - (w != 0.0f);  // masks are -1
        }
    }
    // f_i = (s - a_i) x decay with s the half sum, summed in the order
    // (-h0 + h1 + h2 + h3) and so on.
    const V h0 = y[0] / 2.0f;
    const V h1 = y[1] / 2.0f;
    const V h2 = y[2] / 2.0f;
    const V h3 = y[3] / 2.0f;
    const V f0 = (((-h0 + h1) + h2) + h3) * p.decay;
    const V f1 = (((h0 + -h1) + h2) + h3) * p.decay;
    const V f2 = (((h0 + h1) + -h2) + h3) * p.decay;
    const V f3 = (((h0 + h1) + h2) + -h3) * p.decay;
    // Lines 1 and 3 take no input: written now; lines 0 and 2 wait for theirs.
    const V k1 = keep<V>(f1);
    const V k3 = keep<V>(f3);
    store<V>(p.delay_odd[0] + t, k1);
    store<V>(p.delay_odd[1] + t, k3);
    if constexpr (std::is_same_v<V, float>) {
        added[0] += k1 != 0.0f;
        added[1] += k3 != 0.0f;
    } else {
        added[0] -= k1 != 0.0f;
        added[1] -= k3 != 0.0f;
    }
    store<V>(p.feedback_even[0] + u, f0);
    store<V>(p.feedback_even[1] + u, f2);
    store<V>(p.wet_left + u, (y[0] + y[1]) * 0.7f);
    store<V>(p.wet_right + u, (y[2] + y[3]) * 0.7f);
}

template <typename V>
[[gnu::always_inline]] inline void tank_pass_body(TankPass& p) {
    using C = typename VectorOf<V>::Count;
    constexpr std::size_t kWidth = sizeof(V) / sizeof(float);
    C ap[4] = {};
    C added[2] = {};
    std::int64_t ap_one[4] = {};
    std::int64_t added_one[2] = {};
    std::size_t t = 0;
    for (; t + kWidth <= p.frames; t += kWidth) tank_frames<V, C>(p, t, ap, added);
    for (; t < p.frames; ++t) tank_frames<float, std::int64_t>(p, t, ap_one, added_one);
    for (std::size_t i = 0; i < 4; ++i) {
        std::int64_t sum = ap_one[i];
        for (std::size_t k = 0; k < kWidth; ++k) sum += ap[i][k];
        p.allpass_delta[i] += sum;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        std::int64_t sum = added_one[i];
        for (std::size_t k = 0; k < kWidth; ++k) sum += added[i][k];
        p.delay_added[i] += sum;
    }
}

[[gnu::target("avx2,fma")]] void tank_pass_avx2(TankPass& p) { tank_pass_body<V8>(p); }
[[gnu::target("sse4.1")]] void tank_pass_sse41(TankPass& p) { tank_pass_body<Lanes>(p); }
void tank_pass_scalar(TankPass& p) { tank_pass_body<Lanes>(p); }

// A span needs every read and overwritten slot written at least a vector before.
void run_tank_pass(TankPass& p) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return tank_pass_avx2(p);
        case SimdLevel::Sse41: return tank_pass_sse41(p);
        case SimdLevel::Scalar: break;
    }
    tank_pass_scalar(p);
}

// An allpass that reads its oldest sample over a span of frames in place (x becomes
// y) where its ring does not wrap; a coefficient per frame when `coefficients` is
// given. Returns the change in nonzero samples.
template <typename V, bool kPerFrame>
[[gnu::always_inline]] inline void allpass_frames(float* slot, float* x, const float* coefficients, float g,
                                                  std::size_t t, typename VectorOf<V>::Count& delta) {
    V gv;
    if constexpr (kPerFrame) {
        gv = load_v<V>(coefficients + t);
    } else {
        gv = V{} + g;
    }
    const V v = load_v<V>(slot + t);
    const V in = load_v<V>(x + t);
    const V y = v - gv * in;
    const V w = stored_v<V>(in + gv * y);
    delta += (v != 0.0f) - (w != 0.0f);  // masks are -1
    store_v<V>(slot + t, w);
    store_v<V>(x + t, y);
}

template <typename V>
[[gnu::always_inline]] inline std::ptrdiff_t allpass_span_body(float* slot, float* x, const float* coefficients,
                                                               float g, std::size_t n) {
    using C = typename VectorOf<V>::Count;
    constexpr std::size_t kWidth = sizeof(V) / sizeof(float);
    C delta{};
    std::size_t t = 0;
    if (coefficients == nullptr) {
        for (; t + kWidth <= n; t += kWidth) allpass_frames<V, false>(slot, x, coefficients, g, t, delta);
    } else {
        for (; t + kWidth <= n; t += kWidth) allpass_frames<V, true>(slot, x, coefficients, g, t, delta);
    }
    std::ptrdiff_t sum = 0;
    for (std::size_t k = 0; k < kWidth; ++k) sum += delta[k];
    for (; t < n; ++t) {
        const float gt = coefficients == nullptr ? g : coefficients[t];
        const float v = slot[t];
        const float y = v - gt * x[t];
        const float w = stored(x[t] + gt * y);
        sum += static_cast<int>(w != 0.0f) - static_cast<int>(v != 0.0f);
        slot[t] = w;
        x[t] = y;
    }
    return sum;
}

[[gnu::target("avx2,fma")]] std::ptrdiff_t allpass_span_avx2(float* slot, float* x, const float* c, float g,
                                                             std::size_t n) {
    return allpass_span_body<V8>(slot, x, c, g, n);
}
[[gnu::target("sse4.1")]] std::ptrdiff_t allpass_span_sse41(float* slot, float* x, const float* c, float g,
                                                            std::size_t n) {
    return allpass_span_body<Lanes>(slot, x, c, g, n);
}
std::ptrdiff_t allpass_span_scalar(float* slot, float* x, const float* c, float g, std::size_t n) {
    return allpass_span_body<Lanes>(slot, x, c, g, n);
}

using AllpassSpanFn = std::ptrdiff_t (*)(float*, float*, const float*, float, std::size_t);

AllpassSpanFn allpass_span_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return allpass_span_avx2;
        case SimdLevel::Sse41: return allpass_span_sse41;
        case SimdLevel::Scalar: break;
    }
    return allpass_span_scalar;
}

// An allpass that reads its oldest sample, over a run of frames in place (x becomes
// y); a coefficient per frame when `coefficients` is given. Every slot is read before
// the same frame writes it, so the ring's wraps split the run into plain loops.
template <typename Allpass>
[[gnu::always_inline]] inline void run_full_length(Allpass& allpass, std::span<float> x, const float* coefficients) {
    auto& ring = allpass.history;
    if (x.size() == 1) {
        // A frame step: no run to split.
        const float g = coefficients == nullptr ? allpass.coefficient : coefficients[0];
        float& slot = *ring.at_position();
        const float v = slot;
        const float y = v - g * x[0];
        const float w = stored(x[0] + g * y);
        ring.nonzero = ring.nonzero + (w != 0.0f) - (v != 0.0f);
        slot = w;
        x[0] = y;
        ring.advance(1);
        return;
    }
    const AllpassSpanFn span_fn = allpass_span_for(active_simd_level());
    std::ptrdiff_t delta = 0;
    std::size_t j = 0;
    while (j < x.size()) {
        const std::size_t span = std::min(x.size() - j, ring.run());
        delta += span_fn(ring.at_position(), x.data() + j, coefficients == nullptr ? nullptr : coefficients + j,
                         allpass.coefficient, span);
        ring.advance(span);
        j += span;
    }
    ring.nonzero = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ring.nonzero) + delta);
}

// True when one more step of the glide current += (target - current) x coefficient
// gives the same bits, so every later step does too.
bool glide_settled(float current, float target, float coefficient) {
    const float next = current + (target - current) * coefficient;
    return std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(current);
}

// sin of an LFO phase in [0, 2 pi], in double: folded into [-pi/2, pi/2], then the
// shared series.
double lfo_sine(float phase) {
    constexpr double kPi = 3.141592653589793;
    double x = static_cast<double>(phase) - kPi;  // sin(phase) = -sin(x)
    if (x > 0.5 * kPi) {
        x = kPi - x;
    } else if (x < -0.5 * kPi) {
        x = -kPi - x;
    }
    double sine = 0.0;
    sine_series(x, sine);
    return -sine;
}

// The allpass delay swing round((sin(phase) + 1) / 2 * excursion) in samples, as the
// single-precision formula gives it, and how far (in swing samples) it sits from the next
// rounding edge. The double sine settles the rounding unless the swing sits within reach
// of an edge; only there the library sine runs (and the distance reads 0).
struct SwingReading {
    std::uint64_t swing;
    double room;
    double sine;  // the double sine of the phase
};

constexpr double kSwingMargin = 1e-4;  // covers the float formula's rounding and the wrap jump

SwingReading lfo_swing(float phase, float excursion) {
    const double margin = kSwingMargin * std::max(1.0, static_cast<double>(excursion));
    const double sine = lfo_sine(phase);
    const double swing = (sine + 1.0) * 0.5 * static_cast<double>(excursion);
    const double edge = std::fabs(swing - std::floor(swing) - 0.5);
    // Away from an edge, rounding half up by truncation is the same as std::round.
    if (edge > margin) return {swing > 0.0 ? static_cast<std::uint64_t>(swing + 0.5) : 0, edge - 2.0 * margin, sine};
    return {saturate_u64(std::round((std::sin(phase) + 1.0f) * 0.5f * excursion)), 0.0, sine};
}

// Frames after a reading (sine s) for which the swing surely stays the same:
// over u radians sin moves by at most |cos| u + u^2 / 2, and the swing by
// excursion / 2 times that, which must stay within `room`. The phase step is
// taken a little long to cover its own rounding.
std::uint32_t swing_hold(const SwingReading& reading, float excursion, float increment) {
    const double room = reading.room;
    if (!(room > 0.0)) return 0;
    const double s = reading.sine;
    const double c = std::sqrt(std::max(0.0, 1.0 - s * s)) + 1e-5;
    const double r = 4.0 * room / static_cast<double>(excursion);
    const double u = r / (c + std::sqrt(c * c + r));  // the root of u^2 + 2 c u = r
    const double step = static_cast<double>(increment) + 1e-6;
    return static_cast<std::uint32_t>(std::min(u / step, 1e6));
}

float damping_coefficient_for(float damping, float fs) {
    const float fc = (1.0f - damping) * 9500.0f + 1500.0f;
    return 1.0f - std::exp(-2.0f * 3.14159265f * fc / fs);
}

float finite_clamp(float v, float lo, float hi, float keep) { return std::isfinite(v) ? std::clamp(v, lo, hi) : keep; }

// The graph's input rule, applied here for callers that drive the kernel directly.
float sanitize_input(float x) { return std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f; }

DattorroLayout checked_layout(float sample_rate) {
    auto layout = DattorroLayout::create(sample_rate);
    if (!layout) invariant_failed("reverb histories must have addressable storage layouts");
    return *layout;
}

}  // namespace

Result<DattorroLayout, DattorroLayoutError> DattorroLayout::create(float sample_rate) {
    DattorroLayout l;
    const float fs = clamp_rate(sample_rate);
    l.sample_rate = fs;
    l.excursion = scaled(kExcursionAt48k, fs);
    for (std::size_t i = 0; i < 4; ++i) {
        l.input_diffusers[i] = scaled(kTankAllpassAt48k[i] + kDiffuserExtraAt48k, fs);
        l.tank_allpass_base[i] = scaled(kTankAllpassAt48k[i], fs);
        l.tank_delays[i] = scaled(kTankDelayAt48k[i], fs);
        l.lfo_increments[i] = kLfoIncrementAt48k[i] * (48000.0f / fs);
    }
    for (std::size_t i = 0; i < 2; ++i) l.output_allpasses[i] = scaled(kOutputAllpassAt48k[i], fs);
    l.predelay_history = scaled(kPredelayBaseAt48k, fs) + static_cast<std::uint64_t>(fs) / 5;

    std::uint64_t total = 0;
    std::size_t allocations = 0;
    bool overflow = false;
    auto add = [&](std::uint64_t length) {
        if (length >= kMaxHistory || __builtin_add_overflow(total, length, &total)) overflow = true;
        if (length != 0) ++allocations;
    };
    for (std::size_t i = 0; i < 4; ++i) {
        if (__builtin_add_overflow(l.tank_allpass_base[i], l.excursion + 1, &l.tank_allpass_history[i])) {
            overflow = true;
        }
    }
    add(l.predelay_history);
    for (auto n : l.input_diffusers) add(n);
    for (auto n : l.tank_allpass_history) add(n);
    for (auto n : l.tank_delays) add(n);
    for (int side = 0; side < 2; ++side) {
        add(l.output_allpasses[0]);
        add(l.output_allpasses[1]);
    }
    std::uint64_t bytes = 0;
    if (overflow || __builtin_mul_overflow(total, std::uint64_t{4}, &bytes) ||
        bytes > std::numeric_limits<std::size_t>::max()) {
        return tv::unexpected(DattorroLayoutError::CapacityOverflow);
    }
    l.storage_bytes = static_cast<std::size_t>(bytes);
    l.storage_allocations = allocations;
    return l;
}

DattorroReverb::DattorroReverb(float sample_rate) : DattorroReverb(checked_layout(sample_rate)) {}

DattorroReverb DattorroReverb::from_layout(const DattorroLayout& layout) { return DattorroReverb(layout); }

std::uint64_t DattorroReverb::storage_size(float sample_rate) { return checked_layout(sample_rate).storage_bytes; }

DattorroReverb::DattorroReverb(const DattorroLayout& layout)
    : layout_(layout), predelay_(static_cast<std::size_t>(layout.predelay_history)), wet_(layout.sample_rate) {
    sample_rate_ = clamp_rate(layout.sample_rate);
    chunk_limit_ = kChunk;
    for (std::size_t i = 0; i < 4; ++i) {
        tank_allpasses_[i].history = Ring(static_cast<std::size_t>(layout.tank_allpass_history[i]));
        tank_allpasses_[i].coefficient = 0.618f;
        tank_delays_[i] = Ring(static_cast<std::size_t>(layout.tank_delays[i]));
        chunk_limit_ = std::min(chunk_limit_, std::max<std::size_t>(tank_delays_[i].length(), 1));
        input_diffusers_[i].history = Ring(static_cast<std::size_t>(layout.input_diffusers[i]));
        input_diffusers_[i].coefficient = kDiffuserScale[i];
        output_allpasses_[i].history = Ring(static_cast<std::size_t>(layout.output_allpasses[i % 2]));
        output_allpasses_[i].coefficient = 0.5f;
    }
    staged_ = true;
    for (std::size_t i = 0; i < 4; ++i) {
        stage_at_[i] = tank_allpasses_[i].history.length();
        staged_ = staged_ && stage_at_[i] + kChunk <= kStage;
    }
    const float product = std::max(sample_rate_, 1.0f) * 0.018f;
    diffusion_coeff_ = product <= 1.1920929e-7f ? 1.0f : 1.0f - std::exp(-1.0f / product);
    dc_coeff_ = 1.0f - std::exp(-2.0f * 3.14159265f * 25.0f / sample_rate_);
    damping_coeff_ = 1.0f - std::exp(-2.0f * 3.14159265f * 7200.0f / sample_rate_);
    restore_lfo_phases();
}

void DattorroReverb::restore_lfo_phases() {
    lfo_phase_ = Lanes{kStartPhases[0], kStartPhases[1], kStartPhases[2], kStartPhases[3]};
    swing_hold_ = {};
}

void DattorroReverb::set_decay(float decay) { decay_ = finite_clamp(decay, 0.0f, 0.999f, decay_); }

void DattorroReverb::set_damping(float damping) {
    damping_ = finite_clamp(damping, 0.0f, 0.999f, damping_);
    damping_coeff_ = damping_coefficient_for(damping_, sample_rate_);
}

void DattorroReverb::set_mix(float mix) { mix_ = finite_clamp(mix, 0.0f, 1.0f, mix_); }

void DattorroReverb::set_predelay_ms(float ms) { predelay_ms_ = finite_clamp(ms, 0.0f, 200.0f, predelay_ms_); }

void DattorroReverb::set_diffusion(float input, float tank) {
    const float in = std::clamp(input, 0.0f, 1.0f);
    const float tk = std::clamp(tank, 0.0f, 1.0f);
    if (std::isfinite(in)) input_diffusion_target_ = in;
    if (std::isfinite(tk)) tank_diffusion_target_ = tk;
    if (!started_) {
        input_diffusion_ = input_diffusion_target_;
        tank_diffusion_ = tank_diffusion_target_;
    }
}

void DattorroReverb::reset() {
    started_ = false;
    if (std::isfinite(input_diffusion_target_)) input_diffusion_ = input_diffusion_target_;
    if (std::isfinite(tank_diffusion_target_)) tank_diffusion_ = tank_diffusion_target_;
    wet_.reset();
    predelay_.clear();
    pending_ = 0;
    delay_removed_ = {};
    for (std::size_t i = 0; i < 4; ++i) {
        input_diffusers_[i].history.clear();
        tank_allpasses_[i].history.clear();
        stage_[i].fill(0.0f);
        stage_at_[i] = tank_allpasses_[i].history.length();
        tank_delays_[i].clear();
        output_allpasses_[i].history.clear();
    }
    lp_ = Lanes{};
    dc_ = Lanes{};
    restore_lfo_phases();
}

bool DattorroReverb::silent() const {
    bool quiet = predelay_.nonzero == 0;
    for (std::size_t i = 0; i < 4; ++i) {
        quiet = quiet && input_diffusers_[i].history.nonzero == 0 && tank_allpasses_[i].history.nonzero == 0 &&
                tank_delays_[i].nonzero == 0 && output_allpasses_[i].history.nonzero == 0 && lp_[i] == 0.0f &&
                dc_[i] == 0.0f;
    }
    return quiet;
}

void DattorroReverb::Ring::clear() {
    std::fill(samples.begin(), samples.end(), 0.0f);
    nonzero = 0;
    position = 0;
}

std::array<float, 2> DattorroReverb::process_frame(float in_left, float in_right) {
    float left = 0.0f;
    float right = 0.0f;
    render<1>(&left, &right, 1);
    feed<1>(&in_left, &in_right, &left, &right);
    return {left, right};
}

std::size_t DattorroReverb::render_chunk(std::span<float> wet_left, std::span<float> wet_right) {
    const std::size_t n = std::min({wet_left.size(), wet_right.size(), chunk_limit_});
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: render_avx2(wet_left.data(), wet_right.data(), n); break;
        case SimdLevel::Sse41: render_sse41(wet_left.data(), wet_right.data(), n); break;
        case SimdLevel::Scalar: render_scalar(wet_left.data(), wet_right.data(), n); break;
    }
    return n;
}

void DattorroReverb::feed_chunk(std::span<const float> in_left, std::span<const float> in_right,
                                std::span<float> left, std::span<float> right) {
    switch (active_simd_level()) {
        case SimdLevel::Avx512:
        case SimdLevel::Avx2: return feed_avx2(in_left.data(), in_right.data(), left.data(), right.data());
        case SimdLevel::Sse41: return feed_sse41(in_left.data(), in_right.data(), left.data(), right.data());
        case SimdLevel::Scalar: break;
    }
    feed_scalar(in_left.data(), in_right.data(), left.data(), right.data());
}

// The tank diffusion's glide, frame by frame, into g; a settled glide repeats its value.
// The tank allpasses take the run's last value.
[[gnu::always_inline]] inline void DattorroReverb::glide_tank_diffusion(std::size_t n, float* g) {
    if (glide_settled(tank_diffusion_, tank_diffusion_target_, diffusion_coeff_)) {
        std::fill_n(g, n, 0.618f * tank_diffusion_);
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            tank_diffusion_ += (tank_diffusion_target_ - tank_diffusion_) * diffusion_coeff_;
            g[j] = 0.618f * tank_diffusion_;
        }
    }
    if (n > 0) {
        for (auto& ap : tank_allpasses_) ap.coefficient = g[n - 1];
    }
}

// One span of the tank recursions without flushing subnormal states; false (with the
// state back at the span's start) when some state turned subnormal, so the span must
// run again flushed. The results are the same whenever none does.
[[gnu::always_inline]] inline bool DattorroReverb::tank_span_unflushed(TankState& st, const LineReads& delay_at,
                                                                        std::size_t j, std::size_t span) {
    const Lanes damping = {damping_coeff_, damping_coeff_, damping_coeff_, damping_coeff_};
    const Lanes dc_coeff = {dc_coeff_, dc_coeff_, dc_coeff_, dc_coeff_};
    const Lanes increment = {layout_.lfo_increments[0], layout_.lfo_increments[1], layout_.lfo_increments[2],
                             layout_.lfo_increments[3]};
    const Lanes two_pi = {kTwoPi, kTwoPi, kTwoPi, kTwoPi};
    const TankState start = st;
    Lanes lp = st.lp;
    Lanes dc = st.dc;
    Lanes phase = st.phase;
    Counts delay_removed = st.delay_removed;
    Counts subnormal = {};
    auto step = [&](Lanes line_out, std::size_t t) {
        delay_removed -= line_out != 0.0f;  // masks are -1
        lp = lp + (line_out - lp) * damping;
        subnormal |= subnormal_lanes(lp);
        dc = dc + (lp - dc) * dc_coeff;
        subnormal |= subnormal_lanes(dc);
        lfo_at_[j + t] = phase;
        const Lanes next_phase = phase + increment;
        phase = next_phase > two_pi ? next_phase - two_pi : next_phase;
        return lp - dc;
    };
    std::size_t t = 0;
    // Four frames at a time, the lines' samples turned into frames and back.
    for (; t + 4 <= span; t += 4) {
        Lanes v[4];
        for (std::size_t i = 0; i < 4; ++i) v[i] = load_v<Lanes>(delay_at[i] + t);
        transpose4(v);
        for (std::size_t k = 0; k < 4; ++k) v[k] = step(v[k], t + k);
        transpose4(v);
        for (std::size_t i = 0; i < 4; ++i) store_v<Lanes>(tank_h_[i].data() + j + t, v[i]);
    }
    for (; t < span; ++t) {
        const Lanes h = step(Lanes{delay_at[0][t], delay_at[1][t], delay_at[2][t], delay_at[3][t]}, t);
        for (std::size_t i = 0; i < 4; ++i) tank_h_[i][j + t] = h[i];
    }
    if ((subnormal[0] | subnormal[1] | subnormal[2] | subnormal[3]) != 0) {
        st = start;
        return false;
    }
    st = TankState{lp, dc, phase, delay_removed};
    return true;
}

// One span of the tank recursions, each state flushed as it is stored.
[[gnu::always_inline]] inline void DattorroReverb::tank_span_flushed(TankState& st, const LineReads& delay_at,
                                                                      std::size_t j, std::size_t span) {
    const Lanes damping = {damping_coeff_, damping_coeff_, damping_coeff_, damping_coeff_};
    const Lanes dc_coeff = {dc_coeff_, dc_coeff_, dc_coeff_, dc_coeff_};
    const Lanes increment = {layout_.lfo_increments[0], layout_.lfo_increments[1], layout_.lfo_increments[2],
                             layout_.lfo_increments[3]};
    const Lanes two_pi = {kTwoPi, kTwoPi, kTwoPi, kTwoPi};
    Lanes lp = st.lp;
    Lanes dc = st.dc;
    Lanes phase = st.phase;
    Counts delay_removed = st.delay_removed;
    for (std::size_t t = 0; t < span; ++t) {
        const Lanes line_out = {delay_at[0][t], delay_at[1][t], delay_at[2][t], delay_at[3][t]};
        delay_removed -= line_out != 0.0f;
        lp = stored_lanes(lp + (line_out - lp) * damping);
        dc = stored_lanes(dc + (lp - dc) * dc_coeff);
        const Lanes h = lp - dc;
        for (std::size_t i = 0; i < 4; ++i) tank_h_[i][j + t] = h[i];
        lfo_at_[j + t] = phase;
        const Lanes next_phase = phase + increment;
        phase = next_phase > two_pi ? next_phase - two_pi : next_phase;
    }
    st = TankState{lp, dc, phase, delay_removed};
}

// Pass 1: the damping and DC recursions and the LFO phases over the whole run, in
// spans where no tank line wraps; returns the nonzero samples the lines' reads
// removed. A single frame takes the flushing step at once.
template <std::size_t kFrames>
[[gnu::always_inline]] inline DattorroReverb::Counts DattorroReverb::run_tank_recursions(std::size_t n) {
    TankState st{lp_, dc_, lfo_phase_, Counts{}};
    for (std::size_t j = 0; j < n;) {
        std::size_t span = n - j;
        LineReads delay_at{};
        for (std::size_t i = 0; i < 4; ++i) {
            const Ring& line = tank_delays_[i];
            std::size_t at = line.position + j;  // j < every line's length
            at = at < line.length() ? at : at - line.length();
            if constexpr (kFrames != 1) span = std::min(span, line.length() - at);
            delay_at[i] = line.samples.data() + at;
        }
        if (kFrames == 1 || !tank_span_unflushed(st, delay_at, j, span)) tank_span_flushed(st, delay_at, j, span);
        j += span;
    }
    lp_ = st.lp;
    dc_ = st.dc;
    lfo_phase_ = st.phase;
    return st.delay_removed;
}

// Pass 2 for a single frame: each line takes its swing reading at once.
[[gnu::always_inline]] inline void DattorroReverb::take_frame_swings() {
    const float excursion = static_cast<float>(layout_.excursion);
    for (std::size_t i = 0; i < 4; ++i) {
        if (swing_hold_[i] == 0) {
            const SwingReading r = lfo_swing(lfo_at_[0][i], excursion);
            swing_[i] = std::min(r.swing, layout_.excursion);
            swing_hold_[i] = swing_hold(r, excursion, layout_.lfo_increments[i]) + 1;
        }
        --swing_hold_[i];
        change_at_[i][0] = 1;
    }
}

// Pass 2 for a run: the allpass delay swing of each line where it changes within the
// run. The swing moves by at most half the excursion times the sine's change, so after
// a reading it holds for as many samples as its distance to the next rounding edge
// allows; only the readings that find a new swing split the third pass.
[[gnu::always_inline]] inline void DattorroReverb::find_swing_changes(std::size_t n) {
    const float excursion = static_cast<float>(layout_.excursion);
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t changes = 0;
        std::uint64_t current = swing_[i];
        for (std::size_t t = 0; t < n;) {
            if (swing_hold_[i] == 0) {
                const float at = lfo_at_[t][i];
                const SwingReading r = lfo_swing(at, excursion);
                const std::uint64_t swing = std::min(r.swing, layout_.excursion);
                swing_hold_[i] = swing_hold(r, excursion, layout_.lfo_increments[i]) + 1;  // this frame too
                if (swing != current) {
                    change_at_[i][changes] = static_cast<std::uint16_t>(t);
                    change_swing_[i][changes] = static_cast<std::uint16_t>(swing);
                    ++changes;
                    current = swing;
                }
            }
            const std::size_t step = std::min<std::size_t>(swing_hold_[i], n - t);
            swing_hold_[i] -= static_cast<std::uint32_t>(step);
            t += step;
        }
        change_at_[i][changes] = static_cast<std::uint16_t>(n);
    }
}

// While the histories are staged, each window that a run would push past the end of its
// stage moves back to the start first.
[[gnu::always_inline]] inline void DattorroReverb::make_stage_room(std::size_t n) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t length = tank_allpasses_[i].history.length();
        if (stage_at_[i] + n > kStage) {
            std::copy_n(stage_[i].begin() + static_cast<std::ptrdiff_t>(stage_at_[i] - length), length,
                        stage_[i].begin());
            stage_at_[i] = length;
        }
    }
}

// Pass 3: the tank allpasses and the feedback matrix into the wet outputs, in spans
// where no swing changes and no history written here wraps; then the lines' and
// histories' nonzero counts are settled with the reads of pass 1.
template <std::size_t kFrames>
[[gnu::always_inline]] inline void DattorroReverb::run_tank_mix(float* wet_l, float* wet_r, std::size_t n,
                                                                const float* g, Counts delay_removed) {
    const bool staged = staged_;
    if (staged) make_stage_room(n);
    TankPass pass{};
    pass.decay = decay_;
    pass.g = g;
    pass.feedback_even[0] = feedback_even_[0].data();
    pass.feedback_even[1] = feedback_even_[1].data();
    pass.wet_left = wet_l;
    pass.wet_right = wet_r;
    std::array<std::size_t, 4> next_change{};
    for (std::size_t j = 0; j < n;) {
        std::size_t span = n - j;
        for (std::size_t i = 0; i < 4; ++i) {
            if (change_at_[i][next_change[i]] == j) {
                swing_[i] = change_swing_[i][next_change[i]];
                ++next_change[i];
            }
            span = std::min(span, static_cast<std::size_t>(change_at_[i][next_change[i]]) - j);
        }
        for (std::size_t i = 1; i < 4; i += 2) {
            Ring& line = tank_delays_[i];
            if constexpr (kFrames != 1) span = std::min(span, line.run());
            pass.delay_odd[i / 2] = line.at_position();
        }
        for (std::size_t i = 0; i < 4; ++i) {
            Ring& ring = tank_allpasses_[i].history;
            const std::size_t length = ring.length();
            // The modulated read sits base + swing behind the write; delay <= length - 1.
            const std::size_t delay = static_cast<std::size_t>(layout_.tank_allpass_base[i] + swing_[i]);
            pass.h[i] = tank_h_[i].data();
            if (staged) {
                float* const write = stage_[i].data() + stage_at_[i] + j;
                pass.write[i] = write;
                pass.old[i] = write - length;
                pass.read[i] = write - delay;
                continue;
            }
            std::size_t read = ring.position + length - delay;
            read = read < length ? read : (read < 2 * length ? read - length : read % length);
            if constexpr (kFrames != 1) span = std::min({span, ring.run(), length - read});
            pass.write[i] = ring.at_position();
            pass.old[i] = ring.at_position();  // the oldest sample, read before the write
            pass.read[i] = ring.samples.data() + read;
        }
        pass.from = j;
        pass.frames = span;
        if constexpr (kFrames == 1) {
            std::int64_t ap[4] = {};
            std::int64_t added[2] = {};
            tank_frames<float, std::int64_t>(pass, 0, ap, added);
            for (std::size_t i = 0; i < 4; ++i) pass.allpass_delta[i] = ap[i];
            pass.delay_added[0] = added[0];
            pass.delay_added[1] = added[1];
        } else {
            run_tank_pass(pass);
        }
        if (!staged) {
            for (std::size_t i = 0; i < 4; ++i) tank_allpasses_[i].history.advance(span);
        }
        tank_delays_[1].advance(span);
        tank_delays_[3].advance(span);
        j += span;
    }
    if (staged) {
        for (std::size_t& at : stage_at_) at += n;
    }
    // Lines 0 and 2 advance over the run; feed writes them back from n frames before.
    tank_delays_[0].advance(n);
    tank_delays_[2].advance(n);
    for (std::size_t i = 0; i < 4; ++i) {
        if (i % 2 == 0) {
            delay_removed_[i] = delay_removed[i];
        } else {
            Ring& line = tank_delays_[i];
            line.nonzero = static_cast<std::size_t>(static_cast<std::int64_t>(line.nonzero) +
                                                    pass.delay_added[i / 2] - delay_removed[i]);
        }
        tank_allpasses_[i].history.nonzero = static_cast<std::size_t>(
            static_cast<std::int64_t>(tank_allpasses_[i].history.nonzero) + pass.allpass_delta[i]);
    }
}

// The output chains (first and second allpass of each side), then the wet stage.
template <std::size_t kFrames>
[[gnu::always_inline]] inline void DattorroReverb::run_outputs(float* wet_l, float* wet_r, std::size_t n) {
    const std::span<float> wet_left(wet_l, n);
    const std::span<float> wet_right(wet_r, n);
    run_full_length(output_allpasses_[0], wet_left, nullptr);
    run_full_length(output_allpasses_[1], wet_left, nullptr);
    run_full_length(output_allpasses_[2], wet_right, nullptr);
    run_full_length(output_allpasses_[3], wet_right, nullptr);
    if constexpr (kFrames == 1) {
        const auto [l, r] = wet_.process(wet_l[0], wet_r[0]);
        wet_l[0] = l;
        wet_r[0] = r;
    } else {
        wet_.process_block(wet_left, wet_right);
    }
}

// kFrames fixes the run length at compile time (one frame for frame steps), 0 leaves it free.
// The four tank lines run side by side. Only the damping and DC states (and the LFO
// phases) recur from frame to frame, and within a run every line reads samples written
// before the run, so the run goes in three passes: the recursions over the whole run,
// the LFO readings, then the allpasses and feedback matrix.
template <std::size_t kFrames>
void DattorroReverb::render(float* wet_l, float* wet_r, std::size_t frames) {
    started_ = true;
    const std::size_t n = kFrames != 0 ? kFrames : frames;
    pending_ = n;
    std::array<float, kChunk> g;
    glide_tank_diffusion(n, g.data());
    const Counts delay_removed = run_tank_recursions<kFrames>(n);
    if constexpr (kFrames == 1) {
        take_frame_swings();
    } else {
        find_swing_changes(n);
    }
    run_tank_mix<kFrames>(wet_l, wet_r, n, g.data(), delay_removed);
    run_outputs<kFrames>(wet_l, wet_r, n);
}

template <std::size_t kFrames>
void DattorroReverb::feed(const float* in_left, const float* in_right, float* left, float* right) {
    const std::size_t n = kFrames != 0 ? kFrames : pending_;
    pending_ = 0;

    // Mono input, sanitized.
    std::array<float, kChunk> x;
    for (std::size_t j = 0; j < n; ++j) x[j] = (sanitize_input(in_left[j]) + sanitize_input(in_right[j])) * 0.5f;

    // Pre-delay: each frame writes, then reads counting back from the slot just written.
    {
        const std::size_t length = predelay_.length();
        const std::size_t delay = static_cast<std::size_t>(
            std::min<std::uint64_t>(saturate_u64(predelay_ms_ * sample_rate_ / 1000.0f), length - 1));
        std::size_t j = 0;
        std::ptrdiff_t delta = 0;
        while (j < n) {
            const std::size_t read = predelay_.position >= delay ? predelay_.position - delay
                                                                 : predelay_.position + length - delay;
            const std::size_t span = std::min({n - j, predelay_.run(), length - read});
            float* w = predelay_.at_position();
            const float* r = predelay_.samples.data() + read;
            for (std::size_t t = 0; t < span; ++t) {
                const float v = stored(x[j + t]);
                delta += static_cast<int>(v != 0.0f) - static_cast<int>(w[t] != 0.0f);
                w[t] = v;
                x[j + t] = r[t];
            }
            predelay_.advance(span);
            j += span;
        }
        predelay_.nonzero = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(predelay_.nonzero) + delta);
    }

    // Input diffusion: its glide per frame, then the four diffusers in series, each over the run.
    std::array<float, kChunk> c;
    const bool settled = glide_settled(input_diffusion_, input_diffusion_target_, diffusion_coeff_);
    if (!settled) {
        for (std::size_t j = 0; j < n; ++j) {
            input_diffusion_ += (input_diffusion_target_ - input_diffusion_) * diffusion_coeff_;
            c[j] = input_diffusion_;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::span<float> run(x.data(), n);
        if (settled) {
            input_diffusers_[i].coefficient = kDiffuserScale[i] * input_diffusion_;
            run_full_length(input_diffusers_[i], run, nullptr);
        } else {
            std::array<float, kChunk> coefficient;
            for (std::size_t j = 0; j < n; ++j) coefficient[j] = kDiffuserScale[i] * c[j];
            if (n > 0) input_diffusers_[i].coefficient = coefficient[n - 1];
            run_full_length(input_diffusers_[i], run, coefficient.data());
        }
    }

    // The pending tank writes of lines 0 and 2, with the diffused input.
    for (std::size_t e = 0; e < 2; ++e) {
        Ring& line = tank_delays_[2 * e];
        // The rendered frames advanced the ring; its writes start n frames back.
        line.position = line.position >= n ? line.position - n : line.position + line.length() - n;
        std::ptrdiff_t added = 0;
        std::size_t j = 0;
        while (j < n) {
            const std::size_t span = std::min(n - j, line.run());
            float* w = line.at_position();
            const float* f = feedback_even_[e].data() + j;
            const float* u = x.data() + j;
            int count = 0;
            for (std::size_t t = 0; t < span; ++t) {
                const float v = stored(f[t] + u[t]);
                count += v != 0.0f;
                w[t] = v;
            }
            added += count;
            line.advance(span);
            j += span;
        }
        line.nonzero = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line.nonzero) + added -
                                                static_cast<std::ptrdiff_t>(delay_removed_[2 * e]));
        delay_removed_[2 * e] = 0;
    }

    for (std::size_t j = 0; j < n; ++j) {
        left[j] = blend(left[j], sanitize_input(in_left[j]), mix_);
        right[j] = blend(right[j], sanitize_input(in_right[j]), mix_);
    }
}

void DattorroReverb::render_avx2(float* wet_left, float* wet_right, std::size_t frames) {
    render<0>(wet_left, wet_right, frames);
}
void DattorroReverb::render_sse41(float* wet_left, float* wet_right, std::size_t frames) {
    render<0>(wet_left, wet_right, frames);
}
void DattorroReverb::render_scalar(float* wet_left, float* wet_right, std::size_t frames) {
    render<0>(wet_left, wet_right, frames);
}
void DattorroReverb::feed_avx2(const float* in_left, const float* in_right, float* left, float* right) {
    feed<0>(in_left, in_right, left, right);
}
void DattorroReverb::feed_sse41(const float* in_left, const float* in_right, float* left, float* right) {
    feed<0>(in_left, in_right, left, right);
}
void DattorroReverb::feed_scalar(const float* in_left, const float* in_right, float* left, float* right) {
    feed<0>(in_left, in_right, left, right);
}

}  // namespace tv::fx

#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>

namespace tv::fx {

// One-pole coefficient for a glide of time_ms at sample_rate: 1 - exp(-1 / n) with
// n = time in samples. Non-finite inputs or a glide shorter than a sample give 1 (a jump).
double smoother_coefficient(double time_ms, double sample_rate);

// One step of the double-precision glide: current moves coeff of the way to target; a
// coefficient of 1 jumps.
inline void smooth_step(double& current, double target, double coeff) {
    if (coeff == 1.0) {
        current = target;
        return;
    }
    const double d = target - current;
    if (std::isfinite(d)) {
        current = current + coeff * d;
    } else {
        // The difference form would turn an infinite target into NaN.
        current = target * coeff + (1.0 - coeff) * current;
    }
}

// One-pole parameter glide. Plain data: owners set `target` directly and step once per
// sample or frame.
struct ParamSmoother {
    double current = 0.0;
    double target = 0.0;
    double coeff = 1.0;

    ParamSmoother() = default;
    // A non-finite initial value starts at 0.
    ParamSmoother(double initial, double time_ms, double sample_rate);

    double next() {
        step();
        return current;
    }

    // Settles exactly on a finite target once within 1e-7.
    float next_snap() {
        step();
        if (std::isfinite(target) && std::fabs(current - target) < 1e-7) current = target;
        return static_cast<float>(current);
    }

    // Settles a zero target exactly (and clears a signed zero target) once below 1e-9.
    double next_floor() {
        step();
        if (target == 0.0 && current < 1e-9) {
            current = 0.0;
            target = 0.0;
        }
        return current;
    }

    // next() and next_floor() leave it exactly as it is, so every later step does too:
    // owners of those steps may skip them. (next_snap may still snap it onto the target.)
    bool settled() const {
        ParamSmoother a = *this;
        ParamSmoother b = *this;
        a.next();
        b.next_floor();
        return a.same_as(*this) && b.same_as(*this);
    }

private:
    bool same_as(const ParamSmoother& o) const {
        return std::bit_cast<std::uint64_t>(current) == std::bit_cast<std::uint64_t>(o.current) &&
               std::bit_cast<std::uint64_t>(target) == std::bit_cast<std::uint64_t>(o.target);
    }

    void step() { smooth_step(current, target, coeff); }
};

// Group steps: advance the smoothers in the order given and return their values.
template <typename... S>
std::array<double, sizeof...(S)> next_each(S&... smoothers) {
    return {smoothers.next()...};
}
template <typename... S>
std::array<float, sizeof...(S)> next_snap_each(S&... smoothers) {
    return {smoothers.next_snap()...};
}
template <typename... S>
std::array<double, sizeof...(S)> next_floor_each(S&... smoothers) {
    return {smoothers.next_floor()...};
}

template <std::size_t N>
std::array<double, N> next_each(std::array<ParamSmoother, N>& smoothers) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i].next();
    return out;
}
template <std::size_t N>
std::array<float, N> next_snap_each(std::array<ParamSmoother, N>& smoothers) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i].next_snap();
    return out;
}
template <std::size_t N>
std::array<double, N> next_floor_each(std::array<ParamSmoother, N>& smoothers) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i].next_floor();
    return out;
}

}  // namespace tv::fx

/*
 * Helpers for module tests: one part builds a set of control values and hands it to a module, the
 * other makes test signals and measures results. A test usually fills the controls, calls
 * prepare() to apply them and clear the state, runs audio through the module, and then measures
 * the output.
 */
#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string_view>
#include <vector>

namespace tv::engine::test {

// A kind's control values, starting at the catalogue defaults.
struct Controls {
    const ModuleKindInfo& info;
    // Indexed in the order of info.controls; slots past the kind's last control stay 0.
    std::array<float, max_module_controls> values{};

    explicit Controls(ModuleKind kind) : info(module_kind_info(kind)) {
        for (std::size_t i = 0; i < info.controls.size(); ++i) values[i] = info.controls[i].default_value;
    }
    Controls& set(std::string_view key, float value) {
        // An unknown key fails the test but does not stop it, and no value changes. Known keys
        // take the value unclamped.
        const auto index = info.find_param(key);
        EXPECT_TRUE(index.has_value()) << key;
        if (index) values[*index] = value;
        return *this;
    }
    void apply(RackModule& module) const { module.set_controls(ControlValues(values), info); }
};

// Applies the controls and clears the state, as a chain does after building.
inline void prepare(RackModule& module, const Controls& controls) {
    controls.apply(module);
    module.reset();
}

inline std::vector<float> sine(float hz, float amplitude, float rate, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The phase is computed afresh from the index in double, so no rounding error builds up
        // over long signals.
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// Needs n of at least 1 and a nonzero height. The module is not reset here, so state from earlier
// audio would show up in the response.
inline std::vector<float> impulse_response(RackModule& module, std::size_t n, float height = 1.0f) {
    std::vector<float> h(n, 0.0f);
    h[0] = height;
    module.process_mono(h);
    for (float& v : h) v /= height;
    return h;
}

// Gain of a response at one frequency, by a direct DFT sum, in dB.
inline double response_db(const std::vector<float>& h, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    }
    // A lone 1 at the start gives 0 dB at every frequency; an all-zero response gives minus
    // infinity.
    return 20.0 * std::log10(std::abs(sum));
}

inline float peak_abs(const std::vector<float>& x, std::size_t from = 0) {
    float p = 0.0f;
    // With p as the first argument, a NaN sample is skipped because the comparison with it is
    // false.
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(x[i]));
    return p;
}

// The start must lie before the end of the data, since the mean divides by the number of samples
// left.
inline double rms(const std::vector<float>& x, std::size_t from = 0) {
    double s = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

}  // namespace tv::engine::test

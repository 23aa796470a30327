#pragma once

#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tv::engine::test {

// A kind's control values, starting at the catalogue defaults; set() writes the raw
// value (not clamped) so tests can reach values the catalogue would not allow.
class ModuleControls {
public:
    explicit ModuleControls(ModuleKind kind)
        : info_(module_kind_info(kind)), values_(default_module_state(kind).values) {}

    ModuleControls& set(std::string_view key, float value) {
        const auto index = info_.find_param(key);
        EXPECT_TRUE(index.has_value()) << key;
        if (index) values_[*index] = value;
        return *this;
    }

    void apply(RackModule& module) const { module.set_controls(values_, info_); }
    const ModuleKindInfo& info() const { return info_; }
    ControlValues values() const { return values_; }

private:
    const ModuleKindInfo& info_;
    std::array<float, max_module_controls> values_;
};

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoBuffer(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t frames() const { return left.size(); }
};

// Runs the buffer through the module in blocks of at most 1024 frames, as the chain does.
inline void run_blocks(RackModule& module, StereoBuffer& buffer, std::size_t block = 1024) {
    for (std::size_t start = 0; start < buffer.frames(); start += block) {
        const std::size_t n = std::min(block, buffer.frames() - start);
        module.process_stereo(std::span<float>(buffer.left.data() + start, n),
                              std::span<float>(buffer.right.data() + start, n));
    }
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise(std::size_t frames, float amplitude, unsigned seed = 1) {
    std::vector<float> out(frames);
    unsigned state = seed * 2654435761u + 1u;
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace tv::engine::test

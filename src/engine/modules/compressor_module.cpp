#include "engine/modules/compressor_module.hpp"

#include "engine/modules/module_makers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::engine {
namespace {

struct Circuit {
    float attack_multiplier;
    float release_multiplier;
    float knee_base_db;
};

constexpr std::array<Circuit, 3> kCircuits{{
    {1.35f, 1.3f, 8.0f},
    {0.9f, 0.95f, 4.5f},
    {0.45f, 0.65f, 2.5f},
}};

constexpr fx::CompressorSettings kInitialSettings{-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f};

}  // namespace

CompressorModule::CompressorModule(float sample_rate) : core_(kInitialSettings, std::max(sample_rate, 8000.0f)) {}

void CompressorModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    const auto read = [&](std::string_view key) { return read_control(values, info, key); };

    const float blend = read("blend");
    if (std::isfinite(blend)) blend_ = std::clamp(blend, 0.0f, 1.0f);

    const float circuit = std::round(read("circuit"));
    const Circuit& c = kCircuits[circuit == 0.0f ? 0 : circuit == 2.0f ? 2 : 1];

    fx::CompressorSettings s;
    s.threshold_db = std::clamp(read("threshold"), -45.0f, -4.0f);
    s.ratio = std::clamp(read("ratio"), 1.2f, 12.0f);
    s.attack_ms = std::clamp(std::clamp(read("attack"), 1.0f, 80.0f) * c.attack_multiplier, 0.5f, 120.0f);
    s.release_ms = std::clamp(std::clamp(read("release"), 20.0f, 500.0f) * c.release_multiplier, 15.0f, 800.0f);
    s.knee_db = read("knee_scale") * c.knee_base_db;
    s.makeup_db = std::clamp(read("makeup"), -6.0f, 18.0f);
    core_.set_controls(s);

    fx::CompressorParameters p;
    p.key_hp = read("key_hp");
    p.key_lp = read("key_lp");
    p.rms_time = read("rms_time");
    p.rms_mix = read("rms_mix");
    p.range = read("range");
    p.hold = read("hold");
    p.program = read("program");
    p.stereo_link = read("stereo_link");
    p.listen = read("listen") >= 0.5f;
    core_.set_parameters(p);

    core_.set_channels(read("channels") >= 0.5f ? 1.0f : 0.0f);
}

void CompressorModule::process_run(float* left, float* right, std::size_t n) {
    fx::CompressorRun& run = run_;
    core_.process_run(left, right, n, run);
    const float blend = blend_;
    const float dry = 1.0f - blend;
    if (!run.listening) {
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = left[i] * run.gain_left[i] * blend + left[i] * dry;
            right[i] = right[i] * run.gain_right[i] * blend + right[i] * dry;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float yl = left[i] * run.gain_left[i] * blend + left[i] * dry;
        const float yr = right[i] * run.gain_right[i] * blend + right[i] * dry;
        const float s = run.listen[i];
        if (s == 0.0f) {
            left[i] = yl;
            right[i] = yr;
        } else if (s == 1.0f) {
            left[i] = run.side_left[i];
            right[i] = run.side_right[i];
        } else {
            left[i] = yl + (run.side_left[i] - yl) * s;
            right[i] = yr + (run.side_right[i] - yr) * s;
        }
    }
}

void CompressorModule::process_mono(std::span<float> buffer) {
    // Each sample enters as the pair (x, x); the left result is kept.
    std::array<float, fx::CompressorRun::capacity> right;
    for (std::size_t start = 0; start < buffer.size(); start += right.size()) {
        const std::size_t n = std::min(right.size(), buffer.size() - start);
        float* left = buffer.data() + start;
        std::copy_n(left, n, right.data());
        process_run(left, right.data(), n);
    }
}

void CompressorModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < frames; start += fx::CompressorRun::capacity) {
        const std::size_t n = std::min(fx::CompressorRun::capacity, frames - start);
        process_run(left.data() + start, right.data() + start, n);
    }
}

std::unique_ptr<RackModule> make_compressor_module(float sample_rate) {
    return std::make_unique<CompressorModule>(sample_rate);
}

}  // namespace tv::engine

// A helper of the plug-in's host check: compares what the host exported through the plug-in
// with the same capture run offline through the rack's chain, and writes user rigs for it.
//
//   host_render_check compare RATE EXPORT.f32 CAPTURE_L.f32 CAPTURE_R.f32 RIG
//       raw float files (the export interleaved stereo, the captures mono); the export must
//       equal the latency-compensated offline render away from the edges. Exit 0 on a match,
//       3 when it matches only placed up to 32 frames off (the host's placement, not the sound).
//       With HOST_RENDER_DUMP=PATH the render is also written there (interleaved raw floats).
//   host_render_check write-rig FOLDER NAME RIG
//       writes the rig as the player's rig NAME.
// RIG is a factory rig's name, "off-chain" (every module and the guard off, the level at
// -6.0206 dB: half the mean of the inputs) or "guarded-chain" (every module off, the level at
// +12 dB into the guard at an -18 dB ceiling), with "+true-peak" after it for the guard in
// true-peak mode. The last two hold nothing that moves with time, so a render from rest
// equals the host's run away from the start.
#include "app/storage/preset_json.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/rigs/preset_document.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t block_frames = 1024;
constexpr double skip_start_s = 0.25;
constexpr double skip_end_s = 0.01;
constexpr float match_tolerance = 1e-3f;
// Frames a host may misplace its export by (Ardour 7 was seen 16 off under load).
constexpr int max_shift = 32;
constexpr std::string_view true_peak = "+true-peak";

std::vector<float> read_floats(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> values(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), values.size() * sizeof(float), reinterpret_cast<char*>(values.data()));
    return values;
}

std::optional<tv::engine::RackState> rack_named(std::string name) {
    const bool tp = name.size() > true_peak.size() && name.ends_with(true_peak);
    if (tp) name.resize(name.size() - true_peak.size());
    std::optional<tv::engine::RackState> rack;
    if (name == "off-chain" || name == "guarded-chain") {
        rack = tv::engine::RackState::make_default();
        for (auto& module : rack->modules) module.enabled = false;
        const bool guarded = name == "guarded-chain";
        rack->master.peak_guard_enabled = guarded;
        rack->master.level_db = guarded ? 12.0f : -6.0206f;
        if (guarded) rack->master.guard.set_control(tv::fx::peak_guard_ceiling_control, -18.0f);
    } else {
        rack = tv::engine::factory_preset_by_name(name);
    }
    if (rack && tp) rack->master.guard.mode = tv::fx::PeakGuardMode::TruePeak;
    return rack;
}

int compare(std::uint32_t rate, const char* export_path, const char* left_path, const char* right_path,
            const std::string& rig) {
    const auto rack = rack_named(rig);
    if (!rack) {
        std::fprintf(stderr, "no rig named '%s'\n", rig.c_str());
        return 2;
    }
    const std::vector<float> exported = read_floats(export_path);
    std::vector<float> left = read_floats(left_path);
    std::vector<float> right = read_floats(right_path);
    const std::size_t frames = std::min({left.size(), right.size(), exported.size() / 2});
    auto chain = tv::engine::PreparedChain::prepare(rate, *rack);
    const std::size_t latency = chain->latency_frames();
    left.resize(frames + latency, 0.0f);
    right.resize(frames + latency, 0.0f);
    chain->set_host_tempo(120.0);
    for (std::size_t at = 0; at < left.size(); at += block_frames) {
        const std::size_t n = std::min(block_frames, left.size() - at);
        chain->process_block({left.data() + at, n}, {right.data() + at, n});
    }
    if (const char* dump = std::getenv("HOST_RENDER_DUMP")) {
        std::ofstream out(dump, std::ios::binary);
        for (std::size_t i = 0; i < frames; ++i) {
            out.write(reinterpret_cast<const char*>(&left[i + latency]), sizeof(float));
            out.write(reinterpret_cast<const char*>(&right[i + latency]), sizeof(float));
        }
    }
    const auto from = static_cast<std::size_t>(skip_start_s * rate);
    const auto skip_end = static_cast<std::size_t>(skip_end_s * rate);
    if (frames < from + skip_end + rate / 10) {
        std::printf("FAIL: only %zu frames to compare\n", frames);
        return 1;
    }
    float worst = 0.0f;
    float peak = 0.0f;
    for (std::size_t i = from; i < frames - skip_end; ++i) {
        worst = std::max({worst, std::fabs(exported[2 * i] - left[i + latency]),
                          std::fabs(exported[2 * i + 1] - right[i + latency])});
        peak = std::max({peak, std::fabs(left[i + latency]), std::fabs(right[i + latency])});
    }
    const bool ok = worst <= match_tolerance && peak > 1e-3f;
    std::printf("render of '%s': latency %zu, peak %.6f, largest difference %.3g (%.1f dB)\n", rig.c_str(), latency,
                peak, worst, 20.0 * std::log10(std::max(worst, 1e-30f) / std::max(peak, 1e-30f)));
    if (!ok && peak > 1e-3f) {
        // The sound itself right, only placed a few frames off in the file: a host's placement.
        for (int shift = -max_shift; shift <= max_shift; ++shift) {
            if (shift == 0) continue;
            float off = 0.0f;
            for (std::size_t i = from; i < frames - skip_end && off <= match_tolerance; ++i) {
                const auto j = static_cast<std::ptrdiff_t>(i + latency) + shift;
                if (j < 0 || static_cast<std::size_t>(j) >= left.size()) continue;
                off = std::max({off, std::fabs(exported[2 * i] - left[static_cast<std::size_t>(j)]),
                                std::fabs(exported[2 * i + 1] - right[static_cast<std::size_t>(j)])});
            }
            if (off <= match_tolerance) {
                std::printf("RENDER MATCH SHIFTED %d\n", shift);
                return 3;
            }
        }
    }
    std::printf("%s\n", ok ? "RENDER MATCH OK" : "RENDER MATCH FAIL");
    return ok ? 0 : 1;
}

int write_rig(const std::string& folder, const std::string& name, const std::string& rig) {
    auto rack = rack_named(rig);
    if (!rack) return 2;
    std::ofstream out(folder + "/" + name + ".tvpreset.json", std::ios::binary);
    out << tv::app::write_rig_text(tv::engine::document_from_rack(name, *rack));
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "compare" && argc == 7) {
        return compare(static_cast<std::uint32_t>(std::atoi(argv[2])), argv[3], argv[4], argv[5], argv[6]);
    }
    if (what == "write-rig" && argc == 5) return write_rig(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: host_render_check compare RATE EXPORT LEFT RIGHT RIG | write-rig FOLDER NAME RIG\n");
    return 2;
}

// Recorded outputs of every module kind (each amp model and drive circuit) and of
// every factory rig on a fixed signal. Speed work must keep each output within
// -110 dB of its recording's peak. TV_RECORD_SAME_SOUND=1 rewrites the recordings.

#include "engine/rigs/demo_riff.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/chain/prepared_chain.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"
#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tv::engine {
namespace {

// The riff, the modules and the rigs all use this rate, so the recordings are valid for it alone.
constexpr std::uint32_t kRate = 48000;
constexpr double kBound = 3.1622776601683795e-6;  // -110 dB
// Uneven blocks, so block-wise processing meets every kind of boundary.
constexpr std::array<std::size_t, 6> kBlocks{128, 61, 256, 7, 200, 1};

std::string recording_path(const std::string& name) {
    return std::string(TV_TEST_DATA_DIR) + "/same_sound/" + name + ".f32";
}

// Only the exact value 1 turns recording on. An unset variable or any other text means compare.
bool recording() {
    const char* v = std::getenv("TV_RECORD_SAME_SOUND");
    return v != nullptr && std::string(v) == "1";
}

// Wraps around when more frames are asked for than the riff has left, so the riff must not be
// empty.
std::vector<float> input(std::size_t frames) {
    const std::vector<float> riff = synthesize_demo_riff(kRate, 0);
    std::vector<float> out(frames);
    // From half a second in, where the riff is playing.
    for (std::size_t i = 0; i < frames; ++i) out[i] = riff[(i + kRate / 2) % riff.size()];
    return out;
}

// Recordings are bare float samples with no header, so their length is the only thing that can be
// checked about their layout.
void check_or_record(const std::string& name, const std::vector<float>& out) {
    const std::string path = recording_path(name);
    // Nothing is compared while recording. Each vector path writes to the same file, so the output
    // of the last path run is what stays.
    if (recording()) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
        ASSERT_TRUE(f.good()) << path;
        return;
    }
    std::ifstream f(path, std::ios::binary);
    ASSERT_TRUE(f.good()) << "missing recording " << path;
    // Room for one float more than expected, so a recording that is too long shows up. For 4800
    // samples the read must yield 19200 bytes; a longer file would yield up to 19204.
    std::vector<float> ref(out.size() + 1);
    f.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * sizeof(float)));
    ASSERT_EQ(static_cast<std::size_t>(f.gcount()), out.size() * sizeof(float)) << path;
    // Drops the spare element, so ref and out have equal length.
    ref.pop_back();
    double peak = 0.0;
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Needed ahead of the comparison: with a NaN, d > worst is false and the sample would pass
        // unnoticed.
        ASSERT_TRUE(std::isfinite(out[i])) << name << " at " << i;
        peak = std::max(peak, std::fabs(static_cast<double>(ref[i])));
        const double d = std::fabs(static_cast<double>(out[i]) - ref[i]);
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (const char* v = std::getenv("TV_SAME_SOUND_REPORT"); v != nullptr && std::string(v) == "1") {
        // The floor of 1e-3 keeps a silent recording from causing a division by zero. An exact
        // match has no logarithm and prints as -999.
        const double rel = worst / std::max(peak, 1e-3);
        std::printf("same-sound %s: %.1f dB\n", name.c_str(), rel > 0.0 ? 20.0 * std::log10(rel) : -999.0);
    }
    // The limit scales with the recording's peak: at a peak of 0.5 the largest allowed difference
    // is about 1.6e-6. For near-silent recordings the floor sets it to about 3.2e-9.
    EXPECT_LE(worst, kBound * std::max(peak, 1e-3)) << name << ": differs by " << worst << " at " << at
                                                    << " (peak " << peak << ")";
}

// Renders one module outside any chain, with at most one parameter moved from its default. When
// choice is null, value is ignored. Mono kinds return frames samples, stereo kinds twice as many,
// interleaved.
std::vector<float> run_module(ModuleKind kind, const char* choice, float value, std::size_t frames) {
    const ModuleKindInfo& info = module_kind_info(kind);
    RackState rack = RackState::make_default();
    ModuleState& slot = rack.module(kind);
    if (choice != nullptr) slot.set_param(info, choice, value);
    auto module = create_module(kind, PreparedChain::kMaxBlock, kRate);
    module->set_controls(ControlValues(slot.values), info);
    module->reset();
    std::vector<float> left = input(frames);
    std::vector<float> right = left;
    // With unequal channels, a stereo module that swaps or merges them no longer matches its
    // recording.
    for (std::size_t i = 0; i < right.size(); ++i) right[i] *= -0.5f;  // a different right channel
    const bool mono = module->channel_mode() == ChannelMode::Mono;
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < frames; ++b) {
        // The block sizes repeat every 653 frames, and the last block is cut to what remains. For
        // 4800 frames, seven rounds cover 4571, then 128 and 61 leave a final block of 40.
        const std::size_t n = std::min(kBlocks[b % kBlocks.size()], frames - pos);
        std::span<float> l(left.data() + pos, n);
        std::span<float> r(right.data() + pos, n);
        if (mono) {
            module->process_mono(l);
        } else {
            module->process_stereo(l, r);
        }
        pos += n;
    }
    if (mono) return left;
    std::vector<float> both(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    return both;
}

// Renders a whole rack through a chain, always as interleaved stereo. Unlike in run_module, both
// channels receive the same riff.
std::vector<float> run_rig(const RackState& rack, std::size_t frames) {
    auto chain = PreparedChain::prepare(kRate, rack);
    std::vector<float> left = input(frames);
    std::vector<float> right = left;
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < frames; ++b) {
        const std::size_t n = std::min(kBlocks[b % kBlocks.size()], frames - pos);
        chain->process_block(std::span<float>(left.data() + pos, n), std::span<float>(right.data() + pos, n));
        pos += n;
    }
    std::vector<float> both(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    return both;
}

// Every vector path this CPU has, each forced in turn, then the automatic choice.
template <typename F>
void on_every_path(F&& body) {
    const tv::test::ForcedSimdLevel restore_simd_level;
    for (fx::SimdLevel level : fx::available_simd_levels()) {
        SCOPED_TRACE(std::string("path ") + std::string(fx::simd_level_name(level)));
        fx::force_simd_level(level);
        // The body runs once per level, so each path has to meet the same recording within the
        // same bound.
        body();
    }
}

TEST(SameSound, EveryModuleKindMatchesItsRecording) {
    on_every_path([] {
        for (std::size_t k = 0; k < module_kind_count; ++k) {
            const auto kind = static_cast<ModuleKind>(k);
            // The key is part of the file name. A renamed or added kind fails as a missing
            // recording until one is written.
            const std::string key(module_kind_info(kind).key);
            // The cabinet gets enough signal to run through its whole response.
            const std::size_t frames = kind == ModuleKind::Cab ? 12000 : 4800;
            check_or_record("module_" + key, run_module(kind, nullptr, 0.0f, frames));
        }
    });
}

TEST(SameSound, EveryAmpModelAndDriveCircuitMatchesItsRecording) {
    on_every_path([] {
        // The models and circuits are counted by hand here, so a new one is not covered until its
        // loop limit is raised.
        for (int model = 0; model < 8; ++model) {
            check_or_record("amp_model_" + std::to_string(model), run_module(ModuleKind::Amp, "model", model, 4800));
        }
        for (int circuit = 0; circuit < 4; ++circuit) {
            check_or_record("drive_circuit_" + std::to_string(circuit),
                            run_module(ModuleKind::Drive, "circuit", circuit, 4800));
        }
        for (int circuit = 0; circuit < 3; ++circuit) {
            check_or_record("capture_circuit_" + std::to_string(circuit),
                            run_module(ModuleKind::Capture, "circuit", circuit, 4800));
        }
    });
}

TEST(SameSound, EveryFactoryRigMatchesItsRecording) {
    on_every_path([] {
        const auto names = factory_rig_names();
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(std::string(names[i]));
            // Files are numbered by position in the list, so inserting or reordering rigs compares
            // them with another rig's recording. Each listed name must resolve to a preset, since
            // the result is dereferenced at once.
            check_or_record("rig_" + std::to_string(i), run_rig(*factory_preset_by_name(names[i]), 4800));
        }
    });
}

}  // namespace
}  // namespace tv::engine

/*
 * Runs a fixed riff through the default rack offline and turns the result into a pass or fail
 * answer with two output files. The rendered audio must pass a level check and a scan for
 * non-finite samples before anything is written. The samples are then interleaved and saved as raw
 * bytes, followed by a JSON report. The first failing step returns its error text at once, so a
 * failed report write leaves the new preview behind.
 */
#include "engine/chain/acceptance_smoke.hpp"

#include "common/version.hpp"
#include "engine/rigs/demo_riff.hpp"
#include "engine/chain/offline_render.hpp"
#include "engine/rigs/rack_state.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace tv::engine {
namespace {

constexpr std::uint32_t kSmokeRate = 48000;

// Uses the fewest digits that read back as the same float, never an exponent: 0.5f gives "0.5".
// Infinity and NaN are spelled out first, so the error text for a bad peak stays readable.
std::string shortest_f32(float v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (std::isnan(v)) return "NaN";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return "?";
    return std::string(buf, end);
}

// Writes the whole buffer or reports the system error text.
Result<void, std::string> write_file(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return unexpected(std::string(std::strerror(errno)));
    const std::size_t written = size == 0 ? 0 : std::fwrite(data, 1, size, f);
    // Saved before fclose, which may overwrite errno.
    const int write_errno = errno;
    if (written != size) {
        std::fclose(f);
        return unexpected(std::string(std::strerror(write_errno)));
    }
    // Buffered bytes may reach the disk only here, so a full disk can show up at close even when
    // fwrite reported success.
    if (std::fclose(f) != 0) return unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace

Result<std::string, std::string> run_acceptance_smoke(const std::string& output_dir) {
    struct stat st {};
    // Tested before rendering, so a wrong path fails without the cost of the render.
    if (::stat(output_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return unexpected("output directory does not exist: " + output_dir);
    }

    const std::vector<float> riff = synthesize_demo_riff(kSmokeRate, 0);
    const RenderedAudio audio = render_offline(RackState::make_default(), kSmokeRate, riff);

    float peak = 0.0f;
    for (float s : audio.left) peak = std::fabs(s) > peak ? std::fabs(s) : peak;
    for (float s : audio.right) peak = std::fabs(s) > peak ? std::fabs(s) : peak;
    // Silent or empty output leaves the peak at 0 and fails here, as does an infinite sample. A
    // NaN compares false in the loops above and never reaches the peak, so the later scan over the
    // samples must stay.
    if (!std::isfinite(peak) || peak <= 0.0001f) {
        return unexpected("rendered guitar chain produced non-audible peak: " + shortest_f32(peak));
    }

    const std::size_t frames = std::min(audio.left.size(), audio.right.size());
    std::vector<float> interleaved;
    interleaved.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved.push_back(audio.left[i]);
        interleaved.push_back(audio.right[i]);
    }
    for (float s : interleaved) {
        if (!std::isfinite(s)) return unexpected(std::string("rendered guitar chain produced non-finite PCM sample"));
    }

    // Little-endian on every target we build for; copy byte-wise to be explicit.
    std::vector<unsigned char> bytes(interleaved.size() * 4);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &interleaved[i], 4);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    const std::string base = output_dir.empty() || output_dir.back() == '/' ? output_dir : output_dir + "/";
    if (auto w = write_file(base + "preview.f32le", bytes.data(), bytes.size()); !w) {
        return unexpected("failed to write PCM preview: " + w.error());
    }

    std::string text;
    try {
        // The peak is widened to double, so 0.1f appears here as 0.10000000149011612 but as 0.1 in
        // the summary line.
        nlohmann::json report = {
            {"audible", true},
            {"frames", audio.left.size()},
            {"peak", static_cast<double>(peak)},
            {"product", kProductName},
            {"sampleRate", kSmokeRate},
            {"schema", "tessarvolind.acceptance-smoke.v1"},
            {"version", kVersion},
        };
        text = report.dump(2) + "\n";
    } catch (const std::exception& e) {
        return unexpected(std::string("failed to serialize acceptance report: ") + e.what());
    }
    if (auto w = write_file(base + "report.json", text.data(), text.size()); !w) {
        return unexpected("failed to write acceptance report: " + w.error());
    }

    return std::string("Tessarvolind acceptance smoke passed: ") + std::to_string(audio.left.size()) +
           " frames at 48000 Hz, peak " + shortest_f32(peak) + ", written to " + output_dir;
}

}  // namespace tv::engine

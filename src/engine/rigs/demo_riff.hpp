#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tv::engine {

// One strum or note of a demo riff.
struct RiffEvent {
    std::array<float, 4> notes{};  // string frequencies in Hz, lowest string first
    std::uint8_t note_count = 0;
    float start_beat = 0.0f;
    float length_beats = 0.0f;
    float velocity = 0.0f;
    float bend_cents = 0.0f;
    float scoop_cents = 0.0f;
    bool muted = false;
    bool upstroke = false;

    std::span<const float> note_list() const { return {notes.data(), note_count}; }
};

struct DemoRiffInfo {
    std::string_view name;
    float tempo_bpm;
    std::uint8_t voicing;
    std::span<const RiffEvent> events;
};

inline constexpr std::size_t kDemoRiffCount = 4;

// The fixed riff table, by index 0..3.
const DemoRiffInfo& demo_riff_info(std::size_t index);

// Renders one riff as a mono "DI" guitar buffer; deterministic for the same arguments.
// Allocates: never call it on the audio thread.
std::vector<float> synthesize_demo_riff(std::uint32_t sample_rate, std::uint8_t riff);

// Four-point third-order Lagrange read at a fractional delay behind write position w.
float read_cubic_tap(std::span<const float> line, std::size_t mask, std::size_t w, float delay);

// Holds the four rendered riffs and crossfades the chosen one in place of the live input.
// Built away from the audio thread; mix_block runs on it without allocating.
class LiveRiff {
public:
    explicit LiveRiff(std::uint32_t sample_rate);

    void mix_block(std::span<float> block, bool active, std::size_t riff);

    std::size_t current() const { return current_; }
    std::size_t position() const { return position_; }
    float level() const { return level_; }
    std::span<const float> riff(std::size_t index) const { return (*riffs_)[index]; }

private:
    std::shared_ptr<const std::array<std::vector<float>, kDemoRiffCount>> riffs_;
    std::size_t current_ = 0;
    std::size_t position_ = 0;
    float level_ = 0.0f;
    float step_ = 0.0f;
};

}  // namespace tv::engine

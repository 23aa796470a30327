#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tv::fx {

// Tag values are part of the error's identity; keep the order.
enum class AudioErrorKind : std::uint8_t {
    UnsupportedSampleRate = 0,
    InvalidInput = 1,
    BackendUnavailable = 2,
    DecodeFailed = 3,
    UnsupportedChannelLayout = 4,
    UnsupportedFormat = 5,
};

// Error of loading a cabinet impulse response. display() is what the user reads.
struct AudioError {
    AudioErrorKind kind = AudioErrorKind::InvalidInput;
    std::uint32_t sample_rate = 0;  // payload of UnsupportedSampleRate
    std::string text;               // payload of every other kind

    static AudioError unsupported_sample_rate(std::uint32_t rate);
    static AudioError invalid_input(std::string text);
    static AudioError backend_unavailable(std::string text);
    static AudioError decode_failed(std::string text);
    static AudioError unsupported_channel_layout(std::string text);
    static AudioError unsupported_format(std::string text);

    std::string display() const;

    friend bool operator==(const AudioError&, const AudioError&) = default;
};

// Most samples (all channels together) a cabinet file may hold. Real cabinet
// responses are a few thousand frames; this keeps a hostile header from
// making the loader eat memory.
inline constexpr std::uint32_t kMaxCabinetIrSamples = 64u * 1024u * 1024u;

// A decoded, validated impulse response: at least one channel, all channels the
// same non-zero length, every sample finite and within -1..1, rate never 0.
class CabinetIr {
public:
    const std::vector<std::vector<float>>& channels() const { return channels_; }
    const std::optional<std::string>& source() const { return source_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::size_t frames() const { return channels_.front().size(); }

private:
    friend Result<CabinetIr, AudioError> check_cabinet_ir_shape(std::uint32_t, std::vector<std::vector<float>>,
                                                                std::optional<std::string>);
    CabinetIr(std::vector<std::vector<float>> channels, std::optional<std::string> source, std::uint32_t rate)
        : channels_(std::move(channels)), source_(std::move(source)), sample_rate_(rate) {}

    std::vector<std::vector<float>> channels_;
    std::optional<std::string> source_;
    std::uint32_t sample_rate_;
};

// Builds a CabinetIr: checks the shape and cleans the samples in place
// (non-finite becomes 0, the rest is clamped to -1..1).
Result<CabinetIr, AudioError> check_cabinet_ir_shape(std::uint32_t sample_rate,
                                                     std::vector<std::vector<float>> channels,
                                                     std::optional<std::string> source);

// Reads a RIFF WAVE file of integer PCM (8, 16, 24, 32 bits) or 32-bit float,
// plain or extensible, any channel count. Never call it on the audio thread.
Result<CabinetIr, AudioError> decode_cabinet_ir_wav(const std::string& path);

// Mean of the channels, one value per frame.
std::vector<float> cabinet_ir_response(const CabinetIr& ir);

// Scales the response so its median magnitude between about 150 Hz and 4 kHz
// is 1, without letting the magnitude peak pass 3.5 (+10.88 dB).
void normalize_cabinet_ir(std::span<float> samples, std::uint32_t sample_rate);

}  // namespace tv::fx

/*
 * Gives the byte size and short name of a sample format, and reduces a device's configuration
 * ranges to one default by settling the format first, then the channel count, then the rate.
 */
#include "audio/alsa/stream_layer.hpp"

#include <algorithm>
#include <cstdlib>

namespace tv::audio {

std::size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I32:
        case SampleFormat::U32:
        case SampleFormat::F32: return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
    }
    // Reached only by a value outside the enum.
    return 4;
}

const char* sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "i8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::I32: return "i32";
        case SampleFormat::I64: return "i64";
        case SampleFormat::U8: return "u8";
        case SampleFormat::U16: return "u16";
        case SampleFormat::U32: return "u32";
        case SampleFormat::U64: return "u64";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
    }
    return "?";
}

std::optional<SupportedStreamConfig> pick_default_config(const std::vector<SupportedConfigRange>& ranges) {
    if (ranges.empty()) return std::nullopt;
    SampleFormat format = ranges.front().format;
    for (const auto& r : ranges) {
        if (r.format == SampleFormat::F32) {
            format = SampleFormat::F32;
            break;
        }
    }
    const SupportedConfigRange* best = nullptr;
    auto distance = [](std::uint16_t channels) { return std::abs(int(channels) - 2); };
    // `format` came from this list, so at least one range matches and `best` can't stay null. The
    // strict comparison keeps the first listed on a tie: 1 and 3 channels are equally near 2.
    for (const auto& r : ranges) {
        if (r.format != format) continue;
        if (best == nullptr || distance(r.channels) < distance(best->channels)) best = &r;
    }
    SupportedStreamConfig config;
    config.channels = best->channels;
    config.format = format;
    config.buffer_size = best->buffer_size;
    // clamp needs its low bound no higher than its high one, hence the inner max. A range of 8000
    // to 44100 gives 44100, and 96000 to 192000 gives 96000.
    config.sample_rate = std::clamp<std::uint32_t>(48000, best->min_rate, std::max(best->min_rate, best->max_rate));
    return config;
}

}  // namespace tv::audio

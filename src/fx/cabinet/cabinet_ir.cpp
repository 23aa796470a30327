/*
 * Loads a cabinet impulse response from a WAV file, checks it, reduces it to one channel and evens
 * out its loudness. Decoding separates the interleaved samples into channels and hands them to the
 * shape check, which builds the CabinetIr with channels of equal, non-zero length. The mono mix
 * relies on that equal length. Normalisation is a separate step that works in place on a plain run
 * of samples and sets one gain from its frequency response. Failures while loading come back as an
 * AudioError, whose kind selects the wording shown.
 */
#include "fx/cabinet/cabinet_ir.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/cabinet/wav_reader.hpp"

namespace tv::fx {

namespace {

// A non-finite sample becomes silence instead of full scale. std::clamp alone would let a NaN
// through, and a single NaN would spoil each sum it enters.
float clean_sample(float v) {
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

AudioError AudioError::unsupported_sample_rate(std::uint32_t rate) {
    return AudioError{AudioErrorKind::UnsupportedSampleRate, rate, {}};
}
AudioError AudioError::invalid_input(std::string text) {
    return AudioError{AudioErrorKind::InvalidInput, 0, std::move(text)};
}
AudioError AudioError::backend_unavailable(std::string text) {
    return AudioError{AudioErrorKind::BackendUnavailable, 0, std::move(text)};
}
AudioError AudioError::decode_failed(std::string text) {
    return AudioError{AudioErrorKind::DecodeFailed, 0, std::move(text)};
}
AudioError AudioError::unsupported_channel_layout(std::string text) {
    return AudioError{AudioErrorKind::UnsupportedChannelLayout, 0, std::move(text)};
}
AudioError AudioError::unsupported_format(std::string text) {
    return AudioError{AudioErrorKind::UnsupportedFormat, 0, std::move(text)};
}

std::string AudioError::display() const {
    switch (kind) {
        case AudioErrorKind::UnsupportedSampleRate:
            return "unsupported sample rate: " + std::to_string(sample_rate);
        case AudioErrorKind::InvalidInput:
            return "invalid input: " + text;
        case AudioErrorKind::BackendUnavailable:
            return "backend unavailable: " + text;
        case AudioErrorKind::DecodeFailed:
            return "decode failed: " + text;
        case AudioErrorKind::UnsupportedChannelLayout:
            return "unsupported channel layout: " + text;
        case AudioErrorKind::UnsupportedFormat:
            return "unsupported format: " + text;
    }
    // Reached only when kind holds a value outside the cases above.
    return text;
}

Result<CabinetIr, AudioError> check_cabinet_ir_shape(std::uint32_t sample_rate,
                                                     std::vector<std::vector<float>> channels,
                                                     std::optional<std::string> source) {
    if (sample_rate == 0) return unexpected(AudioError::unsupported_sample_rate(0));
    if (channels.empty()) {
        return unexpected(AudioError::invalid_input("cabinet impulse response must contain at least one channel"));
    }
    const std::size_t frames = channels.front().size();
    if (frames == 0) {
        return unexpected(AudioError::invalid_input("cabinet impulse response must contain at least one frame"));
    }
    // The first channel sets the frame count that the others must match. Cleaning here also covers
    // channels that did not come from the WAV decoder; for those that did, a second pass changes
    // nothing.
    for (auto& channel : channels) {
        if (channel.size() != frames) {
            return unexpected(
                AudioError::invalid_input("cabinet impulse response channels must have the same frame count"));
        }
        for (float& v : channel) v = clean_sample(v);
    }
    return CabinetIr(std::move(channels), std::move(source), sample_rate);
}

Result<CabinetIr, AudioError> decode_cabinet_ir_wav(const std::string& path) {
    auto opened = WavReader::open(path);
    if (!opened) {
        return unexpected(AudioError::decode_failed("failed to open cabinet impulse response WAV " + path + ": " +
                                                    opened.error().message));
    }
    WavReader& reader = *opened;
    const WavSpec spec = reader.spec();

    if (spec.channels == 0) {
        return unexpected(AudioError::unsupported_channel_layout("cabinet impulse response WAV has zero channels"));
    }
    float int_scale = 1.0f;
    if (spec.sample_format == WavSampleFormat::Int) {
        if (spec.bits_per_sample == 0 || spec.bits_per_sample > 32) {
            return unexpected(AudioError::unsupported_format("unsupported integer WAV bit depth for cabinet IR: " +
                                                             std::to_string(spec.bits_per_sample)));
        }
        // The largest 32-bit sample, 2147483647, has no exact float form and would round to this
        // power of two anyway.
        if (spec.bits_per_sample == 32) {
            int_scale = 2147483648.0f;
        } else {
            // The largest positive sample maps to 1.0: 16 bits give 32767. The most negative one,
            // -32768, lands just below -1 and is clamped by clean_sample. At 1 bit the formula
            // gives 0, so the scale is raised to 1 to avoid dividing by zero.
            const std::int64_t full_scale = (std::int64_t{1} << (spec.bits_per_sample - 1)) - 1;
            int_scale = static_cast<float>(std::max<std::int64_t>(full_scale, 1));
        }
    } else if (spec.bits_per_sample != 32) {
        return unexpected(AudioError::unsupported_format("unsupported float WAV bit depth for cabinet IR: " +
                                                         std::to_string(spec.bits_per_sample)));
    }
    // De-interleave while reading. Storage grows with what the file really
    // holds, never with what its header claims: a header that declares more
    // than the file holds is a truncated file, and only a sample actually read
    // beyond the limit makes the file too large.
    std::vector<std::vector<float>> channels(spec.channels);
    std::size_t channel = 0;
    std::size_t total = 0;
    while (!reader.finished()) {
        float v = 0.0f;
        if (spec.sample_format == WavSampleFormat::Int) {
            auto s = reader.read_int_sample();
            if (!s) {
                return unexpected(
                    AudioError::decode_failed("failed to read cabinet impulse response sample: " + s.error().message));
            }
            v = static_cast<float>(*s) / int_scale;
        } else {
            auto s = reader.read_float_sample();
            if (!s) {
                return unexpected(
                    AudioError::decode_failed("failed to read cabinet impulse response sample: " + s.error().message));
            }
            v = *s;
        }
        // Tested after a sample has been read, so a file holding exactly the limit is accepted and
        // the next sample is what fails it.
        if (total == kMaxCabinetIrSamples) {
            return unexpected(AudioError::invalid_input("cabinet impulse response WAV is too large: more than " +
                                                        std::to_string(kMaxCabinetIrSamples) + " samples"));
        }
        channels[channel].push_back(clean_sample(v));
        // The index cycles through the channels in file order; for stereo the samples go 0, 1, 0,
        // 1.
        if (++channel == channels.size()) channel = 0;
        ++total;
    }

    if (total == 0) return unexpected(AudioError::invalid_input("cabinet impulse response WAV contains no samples"));
    // Five samples in a stereo file leave a remainder of 1. Stopping here reports a broken file
    // instead of the unequal channel lengths that the shape check would name.
    if (total % spec.channels != 0) {
        return unexpected(AudioError::decode_failed("cabinet impulse response WAV has an incomplete final frame"));
    }
    for (auto& c : channels) c.shrink_to_fit();
    return check_cabinet_ir_shape(spec.sample_rate, std::move(channels), path);
}

std::vector<float> cabinet_ir_response(const CabinetIr& ir) {
    const auto& channels = ir.channels();
    if (channels.empty() || channels.front().empty()) return {};
    std::vector<float> mono(channels.front().size(), 0.0f);
    for (const auto& channel : channels) {
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += channel[i];
    }
    // Dividing by the channel count makes this an average, so the mix of samples within -1 to 1
    // stays in that range: 0.5 and 0.3 give 0.4. Channels of opposite sign cancel out.
    const float inv = 1.0f / static_cast<float>(channels.size());
    for (float& v : mono) v *= inv;
    return mono;
}

// Measures the magnitude response at 257 evenly spaced frequencies from 0 to half the sample rate,
// then scales the samples so that the median between about 150 and 4000 Hz becomes 1. The median
// keeps a few narrow peaks or notches from deciding the gain. The work grows as 257 times the
// sample count, and the samples are not clamped afterwards.
void normalize_cabinet_ir(std::span<float> samples, std::uint32_t sample_rate) {
    if (samples.empty()) return;

    constexpr int kBins = 257;
    constexpr double kTiny = 1.1920928955078125e-7;  // 2^-23
    constexpr double kMaxPeak = 3.5;

    double magnitude[kBins];
    double peak = 0.0;
    for (int k = 0; k < kBins; ++k) {
        const double w = static_cast<double>(k) * std::numbers::pi / 256.0;
        const double cw = std::cos(w);
        const double sw = std::sin(w);
        // A rotating phasor keeps the trigonometry out of the sample loop.
        double c = 1.0;
        double s = 0.0;
        double re = 0.0;
        double im = 0.0;
        for (float x : samples) {
            re += static_cast<double>(x) * c;
            im -= static_cast<double>(x) * s;
            // Turns the phasor by w using the angle addition formulas. Both new values are worked
            // out before either is stored, because each needs the old pair.
            const double nc = c * cw - s * sw;
            const double ns = s * cw + c * sw;
            c = nc;
            s = ns;
        }
        magnitude[k] = std::sqrt(re * re + im * im);
        if (magnitude[k] > peak) peak = magnitude[k];  // NaN never wins
    }
    // A silent response is left as it is, since no gain would be meaningful. The same happens when
    // a sample is NaN: it makes each magnitude NaN, so peak stays 0.
    if (peak <= kTiny) return;

    // The floor of 8000 avoids a division by zero and keeps the 4000 Hz edge within the last bin,
    // 256.
    const double nyquist = static_cast<double>(std::max<std::uint32_t>(sample_rate, 8000)) / 2.0;
    const auto bin_of = [nyquist](double hz) {
        const double b = std::round(hz / nyquist * 256.0);
        return b < 0.0 ? 0L : static_cast<long>(b);
    };
    // At 48000 Hz a bin is 93.75 Hz wide, so 150 Hz falls in bin 2 (1.6 rounded) and 4000 Hz in
    // bin 43 (42.67 rounded).
    const long lo = bin_of(150.0);
    const long hi = bin_of(4000.0);
    // Bin 0 is the constant offset and is kept out of the band. At 192000 Hz, 150 Hz rounds to bin
    // 0, so the band starts at 1. The upper edge is at least one bin higher, so the band holds two
    // bins or more.
    const long b0 = lo == 0 ? 1 : std::min(lo, 254L);
    const long b1 = hi <= b0 ? b0 + 1 : std::min(hi, 256L);

    double band[kBins];
    const long count = b1 - b0 + 1;
    std::copy(magnitude + b0, magnitude + b1 + 1, band);
    // NaN sorts last so the order stays strict.
    std::sort(band, band + count, [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    // With an even count this takes the upper of the two middle values: bins 2 to 43 make 42
    // entries, and entry 21 is used.
    const double median = band[count / 2];

    // The floor bounds the gain when the band is almost empty but there is energy elsewhere, as
    // with a response that is mostly constant offset.
    double gain = 1.0 / std::max(median, kTiny);
    // The peak is taken over all bins, not just the band. With a median of 0.5 and a peak of 4, a
    // gain of 2 would raise the peak to 8, so the gain drops to 0.875 and the peak ends at 3.5.
    if (peak * gain > kMaxPeak) gain = kMaxPeak / peak;
    const float g = static_cast<float>(gain);
    for (float& v : samples) v *= g;
}

}  // namespace tv::fx

/*
 * Produces the impulse responses that the cabinet convolves with, either loaded from a WAV file or
 * synthesised from a table of models. Loading decodes the file, refuses silence, reduces it to
 * mono, resamples it to the chain's rate, limits its length and normalises it. Synthesis shapes
 * seeded noise, adds a direct impulse and runs the sum through the model's filters before fading
 * and normalising it. Both paths raise the rate to at least 8000 Hz, and both do work that grows
 * with the response length.
 */
#include "engine/modules/cabinet_impulse.hpp"

#include "fx/cabinet/cabinet_ir.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::engine {
namespace {

enum class Voicing : std::uint8_t { HighPass, LowPass, Peak };

// gain_db matters only to Peak; the two cut types store 0 there.
struct VoicingFilter {
    Voicing type;
    double frequency_hz;
    double gain_db;
    double q;
};

// The filter array has a fixed size, and only the first filter_count entries are run.
struct CabinetModel {
    double amplitude;
    double decay_per_s;
    std::uint32_t seed;
    std::array<VoicingFilter, 9> filters;
    std::size_t filter_count;
};

constexpr VoicingFilter hp(double f, double q) { return {Voicing::HighPass, f, 0.0, q}; }
constexpr VoicingFilter lp(double f, double q) { return {Voicing::LowPass, f, 0.0, q}; }
constexpr VoicingFilter pk(double f, double g, double q) { return {Voicing::Peak, f, g, q}; }

// Rows follow the model index. Each count must match its row's filter list: the fourth row lists
// seven filters, and a count of 8 would run a zero-filled entry, which reads as a high-pass at 0
// Hz.
constexpr std::array<CabinetModel, builtin_cabinet_count> kModels{{
    {0.042, 240, 1364246255u,
     {hp(80, 0.72), lp(4850, 0.72), lp(5900, 0.707), lp(7200, 0.707), pk(108, 2.4, 0.95), pk(320, -3.4, 1.15),
      pk(860, -2, 1.05), pk(2200, 3.4, 0.95), pk(4050, -3.2, 2.5)},
     9},
    {0.052, 210, 425773822u,
     {hp(82, 0.72), lp(4450, 0.74), lp(5400, 0.707), lp(6600, 0.707), pk(116, 2.2, 0.95), pk(360, -2.6, 1.1),
      pk(820, -1.4, 1.1), pk(1550, 3, 1), pk(3750, -3, 2.2)},
     9},
    {0.048, 200, 3735896352u,
     {hp(74, 0.74), lp(4750, 0.74), lp(5700, 0.707), lp(7000, 0.707), pk(98, 3, 0.92), pk(400, -4, 1.1),
      pk(950, -2.2, 1.05), pk(2400, 3.6, 1), pk(4200, -3.6, 2.5)},
     9},
    {0.068, 165, 2888835360u,
     {hp(82, 0.72), lp(5500, 0.72), lp(6600, 0.707), pk(126, 3.4, 0.95), pk(680, -2.2, 1.05), pk(2550, 3, 1.15),
      pk(4300, -2.2, 2)},
     7},
    {0.060, 175, 4266467616u,
     {hp(70, 0.72), lp(6400, 0.72), lp(7800, 0.707), pk(108, 3, 0.9), pk(620, -3.4, 1.05), pk(3400, 3.2, 1.25)},
     6},
    {0.062, 175, 1504723200u,
     {hp(68, 0.74), lp(4650, 0.76), lp(5600, 0.707), pk(112, 4.2, 0.92), pk(420, -1.8, 1.05), pk(1100, 1.6, 1),
      pk(2350, 1.6, 1.15), pk(3900, -2.8, 2.1)},
     8},
    {0.055, 185, 3490648400u,
     {hp(50, 0.76), lp(3850, 0.8), lp(4600, 0.707), pk(78, 4.8, 0.92), pk(142, 3.4, 1), pk(520, -2, 1),
      pk(1750, 1.8, 1.1)},
     7},
}};

// Filters in place with a new section per call, so no history passes from one filter or response
// to the next.
void run_section(std::span<float> samples, const fx::BiquadCoefficients& c) {
    fx::BiquadDf1<double> section;
    section.set(c);
    for (float& s : samples) s = section.process(s);
}

// The lead byte tells how many continuation bytes follow, and each of those adds six bits to the
// code point. The bytes C3 A9 give 3 * 64 + 41 = 233, which is valid. Empty text is valid too.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text is refused before any read past it.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        constexpr std::uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        // Refuses codes written with more bytes than they need, surrogates and anything above the
        // Unicode range. C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and fails.
        if (code < kMinForLength[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// Only '/' separates folders, and only the last extension goes: "cabs/room.v2.wav" gives
// "room.v2", while ".wav" stays whole.
std::string cabinet_ir_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path ending in '/' leaves an empty file name and lands here as well.
    if (file.empty() || file == "." || file == ".." || !valid_utf8(file)) return std::string(custom_impulse_name);
    const auto dot = file.find_last_of('.');
    // A leading dot belongs to the name ("." files), not to an extension.
    const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
    if (stem.empty()) return std::string(custom_impulse_name);
    return std::string(stem);
}

// Each output sample is a weighted average of the input samples around its position in the source.
// 1000 samples going from 44100 to 48000 Hz become 1088. Both rates must be above zero.
std::vector<float> resample_cabinet_ir(std::span<const float> input, double source_rate, double target_rate) {
    const double ratio = target_rate / source_rate;
    const double wanted = std::round(ratio * static_cast<double>(input.size()));
    const auto out_len = static_cast<std::size_t>(std::clamp(wanted, 1.0, static_cast<double>(max_impulse_samples)));
    std::vector<float> out(out_len, 0.0f);
    // An empty input yields a single zero sample. Leaving here also keeps input.size() - 1 below
    // from wrapping around.
    if (input.empty()) return out;

    // When the rate goes down, the passband shrinks to the target's range to prevent aliasing, and
    // the kernel widens to match: halving the rate gives a cutoff of 0.5 and a half width of 32
    // input samples instead of 16.
    const double cutoff = std::min(ratio, 1.0);
    const double half_width = std::ceil(16.0 / cutoff);
    const auto last = static_cast<double>(input.size() - 1);
    constexpr double pi = std::numbers::pi;
    for (std::size_t i = 0; i < out_len; ++i) {
        const double centre = static_cast<double>(i) / ratio;
        const double e = std::floor(centre);
        // The bounds are doubles because e - half_width is negative near the start. Clipping them
        // to the input keeps the index below valid.
        const double first = std::max(e - half_width, 0.0);
        const double end = std::min(e + half_width, last);
        double weight_sum = 0.0;
        double acc = 0.0;
        for (double kf = first; kf <= end; kf += 1.0) {
            const double d = kf - centre;
            if (std::abs(d) > half_width) continue;
            const double x = cutoff * d;
            // At the centre the formula would be 0 / 0, so its limit of 1 is used.
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
            // q runs from 0 to 1 across the kernel; at the centre, 0.5, the window is 0.42 + 0.5 +
            // 0.08 = 1.
            const double q = (d + half_width) / (2.0 * half_width);
            const double window = 0.42 - 0.5 * std::cos(2.0 * pi * q) + 0.08 * std::cos(4.0 * pi * q);
            const double w = window * sinc * cutoff;
            weight_sum += w;
            acc += w * static_cast<double>(input[static_cast<std::size_t>(kf)]);
        }
        // Dividing by the weights actually used keeps a constant input at its level, also near the
        // ends where part of the kernel is cut off.
        out[i] = std::abs(weight_sum) > 1e-9 ? static_cast<float>(acc / weight_sum) : 0.0f;
    }
    return out;
}

Result<LoadedImpulse, std::string> load_cabinet_ir(const std::string& path, std::uint32_t target_rate) {
    auto decoded = fx::decode_cabinet_ir_wav(path);
    if (!decoded) return unexpected(decoded.error().display());
    const fx::CabinetIr& ir = decoded.value();
    // Decoding turned every sample that was not finite into 0.
    const bool any_sound = std::any_of(ir.channels().begin(), ir.channels().end(), [](const std::vector<float>& c) {
        return std::any_of(c.begin(), c.end(), [](float v) { return v != 0.0f; });
    });
    if (!any_sound) return unexpected(std::string(silent_impulse_message));

    std::vector<float> mono = fx::cabinet_ir_response(ir);
    if (mono.empty()) return unexpected(std::string(empty_impulse_message));

    if (ir.sample_rate() > max_impulse_source_rate) {
        return unexpected("Cabinet IR WAV sample rate of " + std::to_string(ir.sample_rate()) +
                          " Hz is not supported (at most " + std::to_string(max_impulse_source_rate) + " Hz).");
    }
    // The floor on the source rate also keeps the resampler from dividing by zero.
    const std::uint32_t source = std::max<std::uint32_t>(ir.sample_rate(), 8000);
    const std::uint32_t target = std::max<std::uint32_t>(target_rate, 8000);
    if (source != target) mono = resample_cabinet_ir(mono, source, target);
    // Needed when the rates match, since the resampler limits its own output. It comes before
    // normalising so that the gain is measured on what is kept.
    if (mono.size() > max_impulse_samples) mono.resize(max_impulse_samples);
    fx::normalize_cabinet_ir(mono, target);

    LoadedImpulse loaded;
    loaded.name = cabinet_ir_name(path);
    loaded.samples = std::make_shared<const std::vector<float>>(std::move(mono));
    return loaded;
}

std::vector<float> synthesize_cabinet_ir(std::size_t model_index, std::uint32_t sample_rate) {
    const CabinetModel& model = kModels[std::min(model_index, builtin_cabinet_count - 1)];
    const std::uint32_t rate_u = std::max<std::uint32_t>(sample_rate, 8000);
    const double r = rate_u;
    // 42 ms of response, within 512 to 4096 samples: 2016 at 48000 Hz, while 8000 Hz would give
    // 336 and is raised to 512.
    const std::size_t n = static_cast<std::size_t>(std::clamp(std::round(0.042 * r), 512.0, 4096.0));

    std::vector<float> noise(n, 0.0f);
    const auto count = std::min(static_cast<std::size_t>(std::round(0.022 * r)), n - 1);
    std::uint32_t state = model.seed;
    // Noise starts at sample 12, which leaves a short gap after the direct impulse at sample 0,
    // and ends after about 22 ms.
    for (std::size_t i = 12; i < count; ++i) {
        const double t = static_cast<double>(i) / r;
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise sequence
        // on every call. Changing either constant or the seed changes the cabinet's sound.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits scale to a value from -1 up to just below 1.
        const double u = static_cast<double>(state >> 8) * 0x1p-23 - 1.0;
        // An exponential decay times a linear rise over the first 1.2 ms. At 48000 Hz sample 12
        // lies at 0.25 ms, so the rise has reached about 0.21.
        noise[i] = static_cast<float>(std::exp(-t * model.decay_per_s) * std::min(t / 0.0012, 1.0) *
                                      (u * model.amplitude));
    }
    // Two passes double the slope. They run before the direct impulse is added, so that only the
    // noise is darkened here.
    const auto noise_lp = fx::lowpass_biquad(cap_frequency(1550.0, r), r, 0.707);
    run_section(noise, noise_lp);
    run_section(noise, noise_lp);

    std::vector<float> response = std::move(noise);
    // The direct sound. The filters below act on it together with the noise, so their own
    // responses become part of the result.
    response[0] += 1.0f;

    const double f_max = std::max(0.45 * r, 20.0);
    for (std::size_t j = 0; j < model.filter_count; ++j) {
        const VoicingFilter& f = model.filters[j];
        const double hz = std::min(f.frequency_hz, f_max);
        switch (f.type) {
            case Voicing::HighPass: run_section(response, fx::highpass_biquad(hz, r, f.q)); break;
            case Voicing::LowPass: run_section(response, fx::lowpass_biquad(hz, r, f.q)); break;
            case Voicing::Peak:
                // Cut filters above the limit are moved down to it, but a peak is dropped, as
                // moving it would colour the wrong band. At 8000 Hz the limit is 3600 Hz: a 4850
                // Hz low-pass runs at 3600, and a 4050 Hz peak is skipped.
                if (0.45 * r >= f.frequency_hz) run_section(response, fx::peaking_biquad(hz, f.gain_db, r, f.q));
                break;
        }
    }

    // Fades the tail so that it does not end in a step; halfway, at j = 32, the gain is 0.25. The
    // minimum of 512 samples keeps n - 64 in range.
    for (std::size_t j = 0; j < 64; ++j) {
        const float fade = 1.0f - static_cast<float>(j) / 64.0f;
        response[n - 64 + j] *= fade * fade;
    }
    fx::normalize_cabinet_ir(response, rate_u);
    return response;
}

}  // namespace tv::engine

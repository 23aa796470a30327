/*
 * Adapts plate reverb, drive, compressor and modulation kernels to graph nodes that hand over
 * parameters as doubles. A constructor checks that enough values came in, builds its kernel from
 * them and records them in applied. The later apply calls compare new values with applied bit for
 * bit, pass on the groups that changed and store the new set, so applied has to match what the
 * kernel was last given. Frame calls take no parameters and work from that stored state, so a
 * change must be applied before the frame that should hear it.
 */
#include "fx/graph/kernel_nodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fx/drive_shape.hpp"

namespace tv::fx {

namespace {

[[noreturn]] void invariant_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Aborts on a shortage only; a longer span passes, and the callers below read no further than the
// count they ask for.
void require(std::span<const double> values, std::size_t count, const char* message) {
    if (values.size() < count) invariant_failed(message);
}

// Comparing bits makes a NaN equal to the same NaN, so it is not re-applied on each call, while
// 0.0 and -0.0 count as different.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

template <typename T, std::size_t N>
bool differ(std::span<const T> now, const std::array<T, N>& stored, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!same_bits(now[i], stored[i])) return true;
    }
    return false;
}

CompressorSettings compressor_settings(std::span<const float> v) {
    CompressorSettings s;
    s.threshold_db = v[0];
    s.ratio = v[1];
    s.attack_ms = v[2];
    s.release_ms = v[3];
    s.knee_db = v[4];
    s.makeup_db = v[5];
    return s;
}

// Index 6 is skipped because the node keeps it as its own mix. A NaN at index 15 compares false
// and leaves listen off.
CompressorParameters compressor_parameters(std::span<const float> v) {
    CompressorParameters p;
    p.key_hp = v[7];
    p.key_lp = v[8];
    p.rms_time = v[9];
    p.rms_mix = v[10];
    p.range = v[11];
    p.hold = v[12];
    p.program = v[13];
    p.stereo_link = v[14];
    p.listen = v[15] >= 0.4999999851f;
    return p;
}

std::array<float, 16> narrow16(std::span<const double> v) {
    std::array<float, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
}

// Pins the input before the cast, since converting a double outside the target range is undefined:
// NaN, zero and negatives give 0, 2^64 and above give the maximum, and 3.9 gives 3.
std::uint64_t truncate_voices(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The voice count arrives as its own double, so v[0] is not read here.
ModulationSettings modulation_settings(double voices, std::span<const float> v) {
    ModulationSettings s;
    s.voices = truncate_voices(voices);
    s.rate_hz = v[1];
    s.depth = v[2];
    s.spread = v[3];
    s.mix = v[4];
    s.base_delay_ms = v[5];
    s.excursion_ms = v[6];
    return s;
}

std::array<float, 7> narrow7(std::span<const double> v) {
    std::array<float, 7> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
}

ModulationVoices make_voices(std::size_t history_length, float sample_rate, std::span<const double> values) {
    const auto narrowed = narrow7(values);
    ModulationSettings s = modulation_settings(values[0], narrowed);
    return ModulationVoices::with_history(history_length, sample_rate, s);
}

}  // namespace

PlateNode::PlateNode(const DattorroLayout& layout, std::span<const double> values)
    : reverb(DattorroReverb::from_layout(layout)) {
    // The reverb is built from the layout alone, so this check is still ahead of the first read of
    // values.
    require(values, parameter_count, "plate reverb descriptor shape");
    reverb.set_decay(static_cast<float>(values[0]));
    reverb.set_damping(static_cast<float>(values[1]));
    reverb.set_mix(static_cast<float>(values[2]));
    reverb.set_predelay_ms(static_cast<float>(values[3]));
    reverb.set_diffusion(static_cast<float>(values[4]), static_cast<float>(values[5]));
    reverb.wet_stage().set(values[6], values[7], values[8]);
    std::copy(values.begin(), values.begin() + parameter_count, applied.begin());
}

void PlateNode::apply(std::span<const double, parameter_count> p) {
    const std::span<const double> v(p);
    // A change in one value re-sends its whole group: new damping also sends decay, mix and
    // predelay again, but leaves diffusion and the wet stage alone.
    if (differ(v, applied, 0, 4)) {
        reverb.set_decay(static_cast<float>(p[0]));
        reverb.set_damping(static_cast<float>(p[1]));
        reverb.set_mix(static_cast<float>(p[2]));
        reverb.set_predelay_ms(static_cast<float>(p[3]));
    }
    if (differ(v, applied, 4, 6)) reverb.set_diffusion(static_cast<float>(p[4]), static_cast<float>(p[5]));
    if (differ(v, applied, 6, 9)) reverb.wet_stage().set(p[6], p[7], p[8]);
    std::copy(p.begin(), p.end(), applied.begin());
}

DriveNode::DriveNode(std::uint8_t curve, std::span<const double> values) {
    require(values, 2, "drive descriptor shape");
    for (DriveChannel& c : channels) c.curve = curve;
    // NaN bits match no ordinary number, so the apply below cannot return early. With zeros here,
    // a request for 0 dB and gain 0 would match and leave the channels at their default gain of 1.
    applied = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    apply(values[0], values[1]);
}

void DriveNode::apply(double drive_db, double output_gain) {
    const std::array<float, 2> now{static_cast<float>(drive_db), static_cast<float>(output_gain)};
    if (same_bits(now[0], applied[0]) && same_bits(now[1], applied[1])) return;
    // Decibels to linear amplitude: 20 dB gives 10, 0 dB gives 1, -20 dB gives 0.1.
    const float drive = std::pow(10.0f, now[0] / 20.0f);
    for (DriveChannel& c : channels) {
        c.drive = drive;
        c.output_gain = now[1];
    }
    applied = now;
}

std::array<float, 2> DriveNode::process_frame(float left, float right) const {
    return {shape_sample(left, channels[0].drive, channels[0].output_gain, channels[0].curve),
            shape_sample(right, channels[1].drive, channels[1].output_gain, channels[1].curve)};
}

// The comma expression runs the count check before narrow16 reads sixteen values; in the body it
// would come too late, because core is initialised first.
CompressorNode::CompressorNode(std::span<const double> values, float sample_rate)
    : core((require(values, parameter_count, "compressor descriptor shape"),
            compressor_settings(narrow16(values))),
           sample_rate) {
    applied = narrow16(values);
    core.set_parameters(compressor_parameters(applied));
    mix = applied[6];
}

void CompressorNode::apply_params(std::span<const double> values) {
    require(values, parameter_count, "compressor descriptor shape");
    const std::array<float, 16> now = narrow16(values);
    const std::span<const float> v(now);
    // Index 6 lies in neither range, so moving the mix alone does not touch the core.
    if (differ(v, applied, 0, 6)) core.set_controls(compressor_settings(now));
    if (differ(v, applied, 7, 16)) core.set_parameters(compressor_parameters(now));
    applied = now;
    mix = now[6];
}

std::array<float, 2> CompressorNode::process_frame(float left, float right) {
    const CompressorFrame f = core.process(left, right);
    const std::array<float, 2> compressed{left * f.gain_left, right * f.gain_right};
    std::array<float, 2> out{left, right};
    // Blends dry and compressed signal: at mix 0.25, input 0.8 and gain 0.5 give 0.8 * 0.75 + 0.4
    // * 0.25 = 0.7. The ends 0 and 1 bypass the arithmetic and return one signal exactly.
    if (mix != 0.0f) {
        for (std::size_t c = 0; c < 2; ++c) {
            const float in = c == 0 ? left : right;
            out[c] = mix == 1.0f ? compressed[c] : in * (1.0f - mix) + compressed[c] * mix;
        }
    }
    // Comes after the mix, so at listen 1 the sidechain replaces the output whatever the mix is.
    if (f.listen != 0.0f) {
        for (std::size_t c = 0; c < 2; ++c) {
            out[c] = f.listen == 1.0f ? f.sidechain[c] : out[c] + (f.sidechain[c] - out[c]) * f.listen;
        }
    }
    return out;
}

ModulationNode::ModulationNode(std::size_t history_length, float sample_rate, std::span<const double> values)
    : left((require(values, parameter_count, "modulation descriptor shape"),
            make_voices(history_length, sample_rate, values))),
      right(make_voices(history_length, sample_rate, values)),
      applied(narrow7(values)) {}

void ModulationNode::apply_params(std::span<const double> values) {
    require(values, parameter_count, "modulation descriptor shape");
    const std::array<float, 7> now = narrow7(values);
    if (!differ(std::span<const float>(now), applied, 0, parameter_count)) return;
    ModulationSettings s = modulation_settings(now[0], now);
    left.apply_settings(s);
    ModulationSettings t = modulation_settings(now[0], now);
    right.apply_settings(t);
    applied = now;
}

// The arguments are local copies, which each core overwrites as a block of one sample.
std::array<float, 2> ModulationNode::process_frame(float in_left, float in_right) {
    left.process_block(&in_left, 1);
    right.process_block(&in_right, 1);
    return {in_left, in_right};
}

void ModulationNode::reset() {
    ModulationSettings s = modulation_settings(applied[0], applied);
    left.apply_settings_snapped(s);
    ModulationSettings t = modulation_settings(applied[0], applied);
    right.apply_settings_snapped(t);
    left.reset();
    right.reset();
}

}  // namespace tv::fx

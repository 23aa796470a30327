/*
 * Synthesises short guitar loops from note tables and mixes them into live audio. Each string is a
 * filtered noise burst circulating in a delay line, rendered twice with a slight detune and added
 * to one buffer, which is then filtered, faded and normalised. riffs_at keeps the finished loops
 * for one sample rate, and LiveRiff plays from that shared set without synthesising while it
 * mixes. The random draws start from fixed seeds, so the same rate and riff give the same samples.
 */
#include "engine/rigs/demo_riff.hpp"

#include <mutex>

#include "fx/dsp/biquad.hpp"
#include "fx/dsp/biquad_df1.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::engine {
namespace {

// Times are in beats and pitches in Hz; unused note slots stay zero. The tables are constexpr, so
// listing more pitches than an event holds fails the build.
constexpr RiffEvent note(float start, float length, float velocity, std::initializer_list<float> hz,
                         bool muted = false, bool upstroke = false, float bend = 0.0f, float scoop = 0.0f) {
    RiffEvent e{};
    std::size_t i = 0;
    for (float f : hz) e.notes[i++] = f;
    e.note_count = static_cast<std::uint8_t>(i);
    e.start_beat = start;
    e.length_beats = length;
    e.velocity = velocity;
    e.bend_cents = bend;
    e.scoop_cents = scoop;
    e.muted = muted;
    e.upstroke = upstroke;
    return e;
}

constexpr bool kMuted = true;
constexpr bool kUp = true;

// Long notes overlap and ring together. The last one would end at beat 7.5 + 0.7 = 8.2, but the
// buffer stops at beat 8, so its tail is cut there.
constexpr std::array<RiffEvent, 21> kCleanArp{{
    note(0, 2.3f, 0.9f, {82.41f}),
    note(0.37f, 1.95f, 0.72f, {123.47f}),
    note(0.75f, 1.85f, 0.78f, {196}),
    note(1.12f, 1.6f, 0.84f, {369.99f}),
    note(1.5f, 1.4f, 0.74f, {293.66f}),
    note(1.75f, 1.25f, 0.68f, {246.94f}),
    note(2, 2.3f, 0.88f, {130.81f}),
    note(2.38f, 1.95f, 0.74f, {196}),
    note(2.75f, 1.8f, 0.78f, {246.94f}),
    note(3.12f, 1.6f, 0.86f, {329.63f}),
    note(3.5f, 1.35f, 0.72f, {246.94f}),
    note(3.75f, 1, 0.66f, {196}),
    note(4, 2.25f, 0.92f, {98}),
    note(4.38f, 1.9f, 0.74f, {146.83f}),
    note(4.75f, 1.75f, 0.8f, {246.94f}),
    note(5.12f, 1.6f, 0.85f, {329.63f}),
    note(5.5f, 1.3f, 0.75f, {293.66f}),
    note(5.75f, 1.05f, 0.7f, {246.94f}),
    note(6, 2, 0.82f, {146.83f, 220, 329.63f, 369.99f}),
    note(7, 1, 0.76f, {293.66f}),
    note(7.5f, 0.7f, 0.68f, {246.94f}),
}};

constexpr std::array<RiffEvent, 11> kRockRiff{{
    note(0, 0.85f, 0.96f, {82.41f, 123.47f, 164.81f, 246.94f}),
    note(1, 0.28f, 0.8f, {82.41f, 123.47f}, kMuted),
    note(1.38f, 0.58f, 0.88f, {98, 146.83f, 196, 293.66f}, false, kUp),
    note(2, 0.92f, 0.98f, {110, 164.81f, 220, 329.63f}),
    note(3, 0.26f, 0.78f, {82.41f, 123.47f}, kMuted),
    note(3.38f, 0.28f, 0.82f, {82.41f, 123.47f}, kMuted),
    note(3.75f, 0.85f, 0.94f, {82.41f, 123.47f, 164.81f, 246.94f}),
    note(4.75f, 0.72f, 0.92f, {146.83f, 220, 293.66f}),
    note(5.5f, 0.46f, 0.86f, {110, 164.81f, 220, 329.63f}, false, kUp),
    note(6, 0.9f, 0.95f, {110, 164.81f, 220, 329.63f}),
    note(7, 0.88f, 0.96f, {123.47f, 185, 246.94f}),
}};

constexpr std::array<RiffEvent, 20> kMetalChug{{
    note(0, 0.2f, 0.96f, {65.41f, 98}, kMuted),
    note(0.25f, 0.2f, 0.86f, {65.41f, 98}, kMuted),
    note(0.5f, 0.62f, 1, {65.41f, 98, 130.81f}),
    note(1.5f, 0.2f, 0.92f, {65.41f, 98}, kMuted),
    note(1.75f, 0.2f, 0.85f, {65.41f, 98}, kMuted),
    note(2, 0.2f, 0.95f, {65.41f, 98}, kMuted),
    note(2.25f, 0.68f, 0.98f, {77.78f, 116.54f, 155.56f}),
    note(3, 0.2f, 0.9f, {65.41f, 98}, kMuted),
    note(3.25f, 0.2f, 0.86f, {65.41f, 98}, kMuted),
    note(3.5f, 0.42f, 0.96f, {87.31f, 130.81f, 174.61f}),
    note(4, 0.2f, 0.97f, {65.41f, 98}, kMuted),
    note(4.25f, 0.2f, 0.87f, {65.41f, 98}, kMuted),
    note(4.5f, 0.2f, 0.93f, {65.41f, 98}, kMuted),
    note(4.75f, 0.66f, 1, {98, 146.83f, 196}),
    note(5.5f, 0.2f, 0.89f, {65.41f, 98}, kMuted),
    note(5.75f, 0.42f, 0.94f, {87.31f, 130.81f, 174.61f}),
    note(6.25f, 0.2f, 0.92f, {65.41f, 98}, kMuted),
    note(6.5f, 0.2f, 0.88f, {65.41f, 98}, kMuted),
    note(6.75f, 0.52f, 0.96f, {116.54f, 174.61f, 233.08f}),
    note(7.35f, 0.52f, 0.92f, {98, 146.83f, 196}),
}};

// The last two arguments are bend, then scoop, in cents. Notes held over 0.55 s also get vibrato:
// at 108 bpm, 1.1 beats is 0.61 s and qualifies, while 0.65 beats is 0.36 s and doesn't.
constexpr std::array<RiffEvent, 7> kLeadSolo{{
    note(0, 1.1f, 0.9f, {293.66f}, false, false, 0, -200),
    note(1.15f, 0.52f, 0.84f, {349.23f}),
    note(1.72f, 1.45f, 0.96f, {392}, false, false, 200),
    note(3.25f, 0.65f, 0.82f, {349.23f}),
    note(3.98f, 1.48f, 0.94f, {440}, false, false, 0, -100),
    note(5.52f, 0.48f, 0.88f, {523.25f}),
    note(6.05f, 1.82f, 0.98f, {587.33f}, false, false, 100),
}};

// The third field indexes kVoicings without a range check, so it must stay below that table's
// size.
constexpr std::array<DemoRiffInfo, kDemoRiffCount> kRiffs{{
    {"Clean Arp", 88, 0, kCleanArp},
    {"Rock Riff", 116, 1, kRockRiff},
    {"Metal Chug", 146, 1, kMetalChug},
    {"Lead Solo", 108, 2, kLeadSolo},
}};

// The seed starts the draws for a whole riff, the post filters shape the finished mix, and the
// pickup and noise fields act on each string.
struct Voicing {
    std::uint32_t seed;
    float post_highpass_hz;
    float post_lowpass1_hz;
    float post_lowpass1_q;
    float post_lowpass2_hz;
    float pickup_offset;  // times the period
    float pickup_gain;
    float pick_noise_level;
};

constexpr std::array<Voicing, 3> kVoicings{{
    {0x53545241u, 62, 3850, 1.85f, 7600, 0.245f, 0.58f, 0.08f},
    {0x4C455350u, 56, 2550, 1.55f, 5600, 0.115f, 0.62f, 0.11f},
    {0x4C454144u, 75, 2150, 1.35f, 4600, 0.215f, 0.42f, 0.07f},
}};

constexpr float kPi = std::numbers::pi_v<float>;

// 32-bit LCG; a draw is uniform in [-1, 1).
struct Lcg {
    std::uint32_t x;
    void advance() { x = x * 1664525u + 1013904223u; }
    float draw() {
        advance();
        return static_cast<float>(x >> 8) * 0x1p-23f - 1.0f;
    }
};

float nearest(float v) { return std::round(v); }

// Casting a negative, NaN or too large float to an integer is undefined, so those cases become 0
// or SIZE_MAX first.
std::size_t count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.8446744e19f) return SIZE_MAX;
    return static_cast<std::size_t>(v);
}

using RiffBiquad = fx::BiquadDf1<float>;

// Adds one string to the buffer from sample onset on. It shapes a noise burst about one period
// long, loads it into a ring, then on each pass reads the ring one period back, damps the result
// and writes it in again. The output is tapped from the ring as a pickup would hear it. Anything
// past the buffer's end is dropped.
void render_pluck_voice(std::vector<float>& buffer, std::size_t onset, std::size_t held, const RiffEvent& e,
                        std::uint8_t voicing, float f, float amplitude, float sr, bool second, std::uint32_t seed) {
    const Voicing& v = kVoicings[voicing];
    const std::size_t total = buffer.size();

    // At 48 kHz, 82.41 Hz gives a period of 582.45 samples; with 16 spare that needs 599, so the
    // ring gets 1024. The size must be a power of two for the mask to wrap indices.
    const float period = std::clamp(sr / std::max(f, 45.0f), 20.0f, 2048.0f);
    std::size_t n = 1;
    const auto needed = static_cast<std::size_t>(std::ceil(period)) + 16;
    while (n < needed) n <<= 1;
    const std::size_t mask = n - 1;
    // The longest read, tap(w, z + 1), also touches two older samples. With z at most n - 8 it
    // reaches n - 5 back, so it never laps the write position.
    const float z_max = static_cast<float>(n - 8);

    const auto burst_len = static_cast<std::size_t>(
        std::clamp(nearest(period), 16.0f, static_cast<float>(n - 8)));
    // Coefficient of the two one-pole low-passes on the burst: harder picking gives a brighter
    // string, up to a cap, and muted notes stay dull.
    float brightness = 0.2f;
    if (!e.muted) {
        switch (voicing) {
            case 0: brightness = std::min(0.24f * e.velocity + 0.34f, 0.6f); break;
            case 1: brightness = std::min(0.26f * e.velocity + 0.30f, 0.58f); break;
            default: brightness = std::min(0.18f * e.velocity + 0.22f, 0.42f); break;
        }
    }

    Lcg rng{seed};
    std::vector<float> burst(burst_len);
    float s1 = 0, s2 = 0;
    for (std::size_t k = 0; k < burst_len; ++k) {
        float r = rng.draw();
        s1 += (r - s1) * brightness;
        s2 += (s1 - s2) * 0.82f * brightness;
        burst[k] = s2;
    }

    float pick = 0.14f;
    if (!e.muted) {
        switch (voicing) {
            case 0: pick = second ? 0.30f : 0.27f; break;
            case 1: pick = second ? 0.20f : 0.17f; break;
            default: pick = second ? 0.28f : 0.25f; break;
        }
    }
    // Subtracting a copy of the burst delayed by this many samples thins some harmonics, like
    // picking at that fraction of the string. For 582 samples and 0.27 it is 157.
    const auto comb = static_cast<std::size_t>(
        std::clamp(nearest(pick * static_cast<float>(burst_len)), 2.0f, static_cast<float>(burst_len - 1)));

    std::vector<float> line(n, 0.0f);
    for (std::size_t k = 0; k < burst_len; ++k) {
        line[k] = k >= comb ? burst[k] - 0.82f * burst[k - comb] : burst[k];
    }

    // The loop passes a constant offset with gain g, just under 1, so any mean left in the burst
    // would linger through the note.
    float mean = 0;
    for (std::size_t k = 0; k < burst_len; ++k) mean += line[k];
    mean /= static_cast<float>(burst_len);
    float energy = 0;
    for (std::size_t k = 0; k < burst_len; ++k) {
        line[k] -= mean;
        energy += line[k] * line[k];
    }
    // Levelling by RMS makes loudness depend on amplitude alone, not on brightness or the comb;
    // the floor avoids dividing by zero.
    const float rms = std::sqrt(energy / static_cast<float>(burst_len));
    const float scale = 0.52f * amplitude / std::max(rms, 0.0001f);
    for (std::size_t k = 0; k < burst_len; ++k) line[k] *= scale;

    // Notes above 180 Hz lose slightly more per pass: 369.99 Hz gives an excess of 1.06 and, for a
    // first string outside voicing 2, g of about 0.9967. g must stay below 1 or the string would
    // never die away.
    const float fr = std::clamp(f / 180.0f, 0.4f, 3.0f);
    const float excess = std::max(0.0f, fr - 1.0f);
    float g;
    float h;
    if (e.muted) {
        g = std::clamp(0.985f - 0.005f * excess, 0.968f, 0.988f);
        h = 0.34f;
    } else if (voicing == 2) {
        g = second ? 0.998f : 0.9987f;
        h = 0.17f;
    } else if (!second) {
        g = std::clamp(0.9978f - 0.001f * excess, 0.9935f, 0.9985f);
        h = voicing == 0 ? 0.11f : 0.13f;
    } else {
        g = std::clamp(0.9968f - 0.0012f * excess, 0.992f, 0.9978f);
        h = 0.1f;
    }
    // All-pass coefficient. At -0.065 low frequencies are delayed by about 1.14 samples and high
    // ones by less, so upper partials run slightly sharp, as on a stiff string.
    const float c = e.muted ? -0.02f : (voicing == 2 ? -0.025f : -0.065f);
    const float q1 = std::min(0.45f * period, std::max(2.0f, v.pickup_offset * period));
    const float k1 = v.pickup_gain;
    const float q2 = voicing == 0 ? 0.0f : std::clamp(0.032f * period, 1.0f, 14.0f);
    const std::size_t release = std::max<std::size_t>(32, count((e.muted ? 0.016f : 0.045f) * sr));
    const bool vibrato = !e.muted && e.note_count == 1 && static_cast<float>(held) / sr > 0.55f;
    // Only the first string of a pair makes pick noise, so each pluck is heard once.
    const std::size_t noise_len = second ? 0 : count(0.007f * sr);
    // Keeps the filter cutoffs below half the sample rate: at 8 kHz a 4600 Hz low-pass is held to
    // 3600 Hz.
    const float limit = std::max(0.45f * sr, 20.0f);
    RiffBiquad noise_hp(fx::highpass_biquad(std::min(limit, e.muted ? 1100.0f : 1800.0f), sr, 0.85));
    RiffBiquad noise_lp(fx::lowpass_biquad(std::min(limit, e.muted ? 3100.0f : 4600.0f), sr, 0.85));
    const float noise_level = e.muted ? 0.24f : v.pick_noise_level;

    const std::span<const float> taps(line);
    auto tap = [&](std::size_t w, float d) { return read_cubic_tap(taps, mask, w, d); };

    std::size_t w = burst_len & mask;
    float y_prev = 0, a_prev = 0;
    for (std::size_t j = 0; j < held + release && onset + j < total; ++j) {
        const float t = static_cast<float>(j) / sr;
        float cents = 0;
        // A scoop starts at its full offset and eases to zero within 85 ms. At -200 cents the
        // ratio is 0.891, so a period of 163.5 samples begins at 183.5.
        if (std::fabs(e.scoop_cents) > 0.1f && t < 0.085f) {
            float s = 1.0f - t / 0.085f;
            cents += e.scoop_cents * (s * s);
        }
        if (std::fabs(e.bend_cents) > 0.1f) {
            // The bend follows a smooth S-curve from 0.11 s to 0.35 s; at 0.23 s u is 0.5 and half
            // the bend is applied.
            float u = std::clamp((t - 0.11f) / 0.24f, 0.0f, 1.0f);
            cents += e.bend_cents * (3.0f - 2.0f * u) * (u * u);
        }
        if (vibrato && t > 0.34f) {
            // The angular rate is 5.6 Hz; the depth grows to 14 cents over 0.26 s so the vibrato
            // doesn't start abruptly.
            cents += std::sin((t - 0.34f) * 35.185837f) * std::min((t - 0.34f) / 0.26f, 1.0f) * 14.0f;
        }
        const float ratio = std::fabs(cents) > 0.05f ? std::exp2(cents / 1200.0f) : 1.0f;
        const float z = std::min(std::max(period / ratio, 14.0f), z_max);

        // The three weights sum to 1, so h damps only the higher frequencies while g sets the
        // overall loss.
        const float y = g * (h * tap(w, z - 1.0f) + (1.0f - 2.0f * h) * tap(w, z) + h * tap(w, z + 1.0f));
        const float a = c * y + y_prev - c * a_prev;
        y_prev = y;
        a_prev = a;
        // Must be written before the pickup taps: at the shortest delay, 1.5, the cubic read uses
        // line[w] itself.
        line[w] = a;

        const float zp = std::max(z - q1, 2.0f);
        float o = tap(w, z) - k1 * tap(w, zp);
        if (q2 > 0.5f) {
            // Voicings with a nonzero q2 blend in a second pair of taps slightly nearer the write
            // position, which softens the top end.
            o = 0.55f * o + 0.45f * (tap(w, std::max(z - q2, 2.0f)) - k1 * tap(w, std::max(zp - q2, 1.5f)));
        }

        float envelope;
        if (j < held) {
            envelope = e.muted ? std::exp(-6.8f * t) : std::min(t / 0.0015f, 1.0f);
        } else {
            const float x = std::min(static_cast<float>(j - held) / static_cast<float>(release), 1.0f);
            envelope = 0.5f + 0.5f * std::cos(x * kPi);
        }

        float noise = 0;
        if (j < noise_len) {
            float r = rng.draw();
            float filtered = noise_lp.process(noise_hp.process(std::isfinite(r) ? r : 0.0f));
            noise = std::exp(-420.0f * t) * filtered * amplitude * noise_level;
        }

        buffer[onset + j] += o * envelope + noise;
        w = (w + 1) & mask;
    }
}

}  // namespace

const DemoRiffInfo& demo_riff_info(std::size_t index) { return kRiffs[std::min(index, kDemoRiffCount - 1)]; }

// Reads the ring at a fractional delay with a cubic through four neighbours. d = 0 gives p0
// exactly and d = 1 gives p1, the next older sample; at d = 0.5 the weights are -1/16, 9/16, 9/16
// and -1/16.
float read_cubic_tap(std::span<const float> line, std::size_t mask, std::size_t w, float delay) {
    const float kf = std::floor(delay);
    const float d = delay - kf;
    const auto k = static_cast<std::ptrdiff_t>(kf);
    auto at = [&](std::ptrdiff_t off) {
        // A negative index wraps when cast to unsigned, and the mask still maps it into the ring
        // because the size is a power of two.
        return line[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(w) - k + off) & mask];
    };
    const float pm1 = at(1);
    const float p0 = at(0);
    const float p1 = at(-1);
    const float p2 = at(-2);
    const float c1 = p1 - pm1 / 3.0f - p0 / 2.0f - p2 / 6.0f;
    const float c2 = (pm1 + p1) / 2.0f - p0;
    const float c3 = (p0 - p1) / 2.0f + (p2 - pm1) / 6.0f;
    return p0 + d * (c1 + d * (c2 + d * c3));
}

std::vector<float> synthesize_demo_riff(std::uint32_t sample_rate, std::uint8_t riff) {
    const DemoRiffInfo& info = demo_riff_info(riff);
    const Voicing& voicing = kVoicings[info.voicing];
    const float sr = static_cast<float>(std::max<std::uint32_t>(sample_rate, 8000));
    const float spb = 60.0f / info.tempo_bpm;
    // Eight beats at 88 bpm and 48 kHz come to 261818 samples.
    const auto total = static_cast<std::size_t>(nearest(8.0f * spb * sr));
    std::vector<float> buffer(total, 0.0f);
    Lcg rng{voicing.seed};

    for (const RiffEvent& e : info.events) {
        const auto onset = static_cast<std::size_t>(nearest(e.start_beat * spb * sr));
        const auto held = static_cast<std::size_t>(nearest(e.length_beats * spb * sr));
        const std::size_t m = e.note_count;
        // Delay between strings of a strum. For a four-note downstroke they start 0, 11, 22 and 33
        // ms after the onset, give or take 1.8 ms of jitter; an upstroke reverses the order.
        const float spacing = e.muted ? 0.0038f : (m >= 4 ? 0.011f : 0.0065f);
        const bool reverse = e.upstroke && m > 1;
        for (std::size_t i = 0; i < m; ++i) {
            const float jitter = rng.draw() * 0.0018f;
            const float u = static_cast<float>(reverse ? m - 1 - i : i);
            const std::size_t offset = count(std::max(0.0f, u * spacing + jitter) * sr);
            // A skipped string has used one draw, a rendered one takes three steps of the
            // generator. Adding or moving a draw changes every later string in the riff.
            if (held <= 16 || onset + offset >= total) continue;
            const float vel = std::clamp((rng.draw() * 0.08f + 0.95f) * e.velocity, 0.25f, 1.0f);
            const std::uint32_t first_seed = rng.x;
            render_pluck_voice(buffer, onset + offset, held, e, info.voicing, e.notes[i], vel * 0.64f, sr, false,
                               first_seed);
            rng.advance();
            // The second string is about 1.25 cents sharp and quieter, so the pair beats slowly.
            // Its seed is scrambled to give it a different burst.
            render_pluck_voice(buffer, onset + offset, held, e, info.voicing, e.notes[i] * 1.00072f, vel * 0.38f,
                               sr, true, rng.x ^ 0x9E3779B9u);
        }
    }

    // Tone shaping: five stages in a fixed order.
    const double rate = sr;
    const double limit = std::max(0.45 * rate, 20.0);
    RiffBiquad stages[] = {
        RiffBiquad(fx::highpass_biquad(std::min<double>(limit, voicing.post_highpass_hz), rate, 0.707)),
        RiffBiquad(fx::peaking_biquad(std::min(limit, 122.0), 1.8, rate, 1.4)),
        RiffBiquad(fx::peaking_biquad(std::min(limit, 390.0), -1.6, rate, 1.2)),
        RiffBiquad(fx::lowpass_biquad(std::min<double>(limit, voicing.post_lowpass1_hz), rate,
                                      voicing.post_lowpass1_q)),
        RiffBiquad(fx::lowpass_biquad(std::min<double>(limit, voicing.post_lowpass2_hz), rate, 0.707)),
    };
    for (float& s : buffer) {
        // One infinite or NaN sample would stay in the recursive filters' state and spoil
        // everything after it.
        float x = std::isfinite(s) ? s : 0.0f;
        for (RiffBiquad& stage : stages) x = stage.process(x);
        s = x;
    }

    if (total == 0) return buffer;
    // Fading both ends to zero makes the loop seamless when mix_block wraps; the mean removal
    // below shifts both ends equally, so they still meet.
    const std::size_t fade = std::max<std::size_t>(16, std::min(count(0.008f * sr), total / 16));
    for (std::size_t j = 0; j < fade && j < total; ++j) {
        const float w = 0.5f - 0.5f * std::cos(kPi * static_cast<float>(j) / static_cast<float>(fade));
        buffer[j] *= w;
        buffer[total - 1 - j] *= w;
    }

    float sum = 0;
    for (float s : buffer) sum += s;
    const float mean = sum / static_cast<float>(total);
    float peak = 0;
    for (float s : buffer) peak = std::max(peak, std::fabs(s - mean));
    // The floor keeps a silent buffer at zero instead of dividing by zero.
    const float denom = std::max(peak, 0.00001f);
    for (float& s : buffer) s = (s - mean) * 0.28f / denom;
    return buffer;
}

namespace {

using RiffSet = std::array<std::vector<float>, kDemoRiffCount>;

// The riffs of the last rate asked for, kept for the next player: synthesising
// them takes longer than the rest of a live session's start, and a settings
// change at the same rate would wait for them in silence.
std::shared_ptr<const RiffSet> riffs_at(std::uint32_t sample_rate) {
    static std::mutex mutex;
    static std::shared_ptr<const RiffSet> kept;
    static std::uint32_t kept_rate = 0;
    // The lock is held during synthesis, so a second caller waits for the same set rather than
    // building its own.
    std::lock_guard lock(mutex);
    if (kept && kept_rate == sample_rate) return kept;
    auto riffs = std::make_shared<RiffSet>();
    for (std::size_t i = 0; i < kDemoRiffCount; ++i) (*riffs)[i] = synthesize_demo_riff(sample_rate, static_cast<std::uint8_t>(i));
    // Stored only once complete, so an exception during synthesis leaves the old set and rate
    // paired. Callers still holding the old set keep it alive.
    kept = std::move(riffs);
    kept_rate = sample_rate;
    return kept;
}

}  // namespace

LiveRiff::LiveRiff(std::uint32_t sample_rate) : riffs_(riffs_at(sample_rate)) {
    const float sr = static_cast<float>(std::max<std::uint32_t>(sample_rate, 8000));
    // A full fade takes 18 ms, or 864 samples at 48 kHz.
    step_ = 1.0f / (sr * 0.018f);
}

// Crossfades the block towards the chosen riff while active and back to the input when not.
// Position and level carry over between calls, so fades may span blocks.
void LiveRiff::mix_block(std::span<float> block, bool active, std::size_t riff) {
    const std::size_t k = std::min<std::size_t>(riff, kDemoRiffCount - 1);
    if (k != current_) {
        current_ = k;
        // Riffs differ in length, so an old position could lie past the end of the new one.
        position_ = 0;
    }
    if (!active && level_ == 0.0f) return;
    const std::vector<float>& samples = (*riffs_)[current_];
    if (samples.empty() || block.empty()) return;
    for (float& s : block) {
        if (active) {
            level_ = std::min(level_ + step_, 1.0f);
        } else {
            level_ = std::max(level_ - step_, 0.0f);
            // The clamp above lands exactly on zero, so this test is reliable. Rewinding makes the
            // next start begin at the top, and the rest of the block keeps its input.
            if (level_ == 0.0f) {
                position_ = 0;
                return;
            }
        }
        const float gain = 0.5f - 0.5f * std::cos(kPi * level_);
        s = s + (samples[position_] - s) * gain;
        if (++position_ >= samples.size()) position_ = 0;
    }
}

}  // namespace tv::engine

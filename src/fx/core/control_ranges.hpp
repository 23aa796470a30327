#pragma once

// The ranges the kernels' setters hold their settings to. The rack's controls of the
// same settings offer exactly these ranges and take them from here, so a range is
// written once.

namespace tv::fx {

struct ValueRange {
    float min = 0.0f;
    float max = 0.0f;
};

struct NoiseGateRanges {
    ValueRange threshold_db, hold_ms, release_ms, range_db, sidechain_hz;
};
inline constexpr NoiseGateRanges noise_gate_ranges{
    .threshold_db = {-80.0f, -18.0f},
    .hold_ms = {0.0f, 150.0f},
    .release_ms = {8.0f, 300.0f},
    .range_db = {20.0f, 96.0f},
    .sidechain_hz = {40.0f, 400.0f},
};

struct StudioCompressorRanges {
    ValueRange threshold_db, ratio, attack_ms, release_ms, makeup_db;
};
inline constexpr StudioCompressorRanges studio_compressor_ranges{
    .threshold_db = {-45.0f, -4.0f},
    .ratio = {1.2f, 12.0f},
    .attack_ms = {1.0f, 80.0f},
    .release_ms = {20.0f, 500.0f},
    .makeup_db = {-6.0f, 18.0f},
};

// The compressor's detector settings beside its curve. A key cut is off at 0 Hz.
struct CompressorDetectorRanges {
    ValueRange key_low_cut_hz, key_high_cut_hz, rms_time_ms, hold_ms;
};
inline constexpr CompressorDetectorRanges compressor_detector_ranges{
    .key_low_cut_hz = {0.0f, 3000.0f},
    .key_high_cut_hz = {0.0f, 20000.0f},
    .rms_time_ms = {1.0f, 80.0f},
    .hold_ms = {0.0f, 500.0f},
};

// A cut that 0 Hz turns off, as a rack control offers it: from an audible lowest
// frequency up, the control turning the cut off at its default end instead.
constexpr ValueRange audible_cut(ValueRange cut, float lowest_hz) { return {lowest_hz, cut.max}; }

struct DropPitchRanges {
    ValueRange semitones, detune_cents;
};
inline constexpr DropPitchRanges drop_pitch_ranges{.semitones = {-12.0f, 12.0f}, .detune_cents = {-50.0f, 50.0f}};

struct CleanBoostRanges {
    ValueRange gain_db, tight_hz, mid_push_db, level_db;
};
inline constexpr CleanBoostRanges clean_boost_ranges{
    .gain_db = {-12.0f, 18.0f},
    .tight_hz = {30.0f, 320.0f},
    .mid_push_db = {-6.0f, 12.0f},
    .level_db = {-12.0f, 12.0f},
};

struct OverdriveRanges {
    ValueRange drive_db, level_db;
};
inline constexpr OverdriveRanges overdrive_ranges{.drive_db = {0.0f, 36.0f}, .level_db = {-12.0f, 12.0f}};

struct TubeAmpRanges {
    ValueRange gain, bass_db, mid_db, treble_db;
};
inline constexpr TubeAmpRanges tube_amp_ranges{
    .gain = {0.0f, 10.0f},
    .bass_db = {-12.0f, 12.0f},
    .mid_db = {-12.0f, 12.0f},
    .treble_db = {-12.0f, 12.0f},
};

struct PedalCaptureRanges {
    ValueRange gain_db, level_db;
};
inline constexpr PedalCaptureRanges pedal_capture_ranges{.gain_db = {0.0f, 36.0f}, .level_db = {-12.0f, 12.0f}};

struct GraphicEqRanges {
    ValueRange band_db, high_pass_hz;
};
inline constexpr GraphicEqRanges graphic_eq_ranges{.band_db = {-12.0f, 12.0f}, .high_pass_hz = {24.0f, 220.0f}};

struct ClassicDelayRanges {
    ValueRange time_ms, feedback, tone_hz, offset_ms;
};
inline constexpr ClassicDelayRanges classic_delay_ranges{
    .time_ms = {20.0f, 1800.0f},
    .feedback = {0.0f, 0.92f},
    .tone_hz = {1200.0f, 10000.0f},
    .offset_ms = {-100.0f, 100.0f},
};

struct ClassicModulationRanges {
    ValueRange chorus_rate_hz, phaser_rate_hz, tremolo_rate_hz;
};
inline constexpr ClassicModulationRanges classic_modulation_ranges{
    .chorus_rate_hz = {0.05f, 8.0f},
    .phaser_rate_hz = {0.05f, 8.0f},
    .tremolo_rate_hz = {0.2f, 16.0f},
};

// The time effects' wet stage: a cut is off at 0 Hz; a width of 0 is mono, 1 leaves the
// image, 2 doubles the side.
struct WetStageRanges {
    ValueRange low_cut_hz, high_cut_hz, width;
};
inline constexpr WetStageRanges wet_stage_ranges{
    .low_cut_hz = {0.0f, 2400.0f},
    .high_cut_hz = {0.0f, 20000.0f},
    .width = {0.0f, 2.0f},
};

struct PunchLimiterRanges {
    ValueRange ceiling_db, release_ms;
};
inline constexpr PunchLimiterRanges punch_limiter_ranges{.ceiling_db = {-12.0f, -0.1f}, .release_ms = {20.0f, 300.0f}};

}  // namespace tv::fx

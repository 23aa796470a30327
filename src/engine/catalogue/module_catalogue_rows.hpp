/*
 * Builds the module catalogue as compile-time constants, from small parts to whole rows. Label
 * arrays feed choice(), ranges and flags feed continuous(), and the resulting descriptors form one
 * array per kind, which a row of kCatalogue then refers to. Order carries meaning throughout: a
 * choice's value is a position in its labels, a control's index is its position in its array, and
 * a kind's number is its row. The two constexpr checks at the end walk the finished rows and stop
 * the build when numbering, id blocks or node shapes disagree.
 */
#pragma once

#include "engine/chain/module_interface.hpp"
#include "engine/catalogue/module_kind_info.hpp"
#include "engine/modules/module_makers.hpp"
#include "fx/core/control_ranges.hpp"
#include "fx/core/descriptor_table.hpp"

#include <iterator>

// The module kinds, one row each: identity, controls, factory, stage and the
// plug-in's listing. The engine's lookups, the rack's defaults and the plug-in's
// host parameters, units and state chunk are all derived from these rows, at
// compile time where they can be. Adding a kind: a number below, its controls
// and its row at the end of kCatalogue (a unit, the next later block and the next
// state format of its own: its host ids then follow the ones listed before), its
// module's maker (declared in engine/modules/module_makers.hpp), its view row in
// ui/kinds/module_view_traits.cpp, and its texts in kit/i18n/phrases.
namespace tv::engine {

// The numbers index the rows and the rack's module slots and appear in stored
// chains, so they never change.
enum class ModuleKind : std::uint8_t {
    // Leads the default chain and starts enabled. The expander's row names this kind in
    // placed_after although its own number is 17, so a kind's number does not tell where it sits
    // in a chain.
    Gate = 0,
    // Its 18 controls are split for the host: first_block = 7 covers threshold to circuit, and the
    // other 11, key_hp to stereo_link, go to later block 3. Inserting a control among the first
    // seven would push circuit out of the first block and shift the indexes behind it.
    Comp = 1,
    // Four controls, all in the first block, and off by default. Shift and detune show as signed
    // whole numbers, so the default shift reads "-2 st" and a fractional value is rounded in the
    // text only.
    Pitch = 2,
    // The one kind without a choice control, so its values are limited by min and max alone and
    // are not rounded to an index. Its gain is also the one control drawn with presentation 4, the
    // fader.
    Boost = 3,
    // The two choices, clip and circuit, stand last at indexes 5 and 6, and first_block = 7 takes
    // them in together with the five continuous controls before them.
    Drive = 4,
    // Enabled by default, with ten controls in the first block. Its gain has the Plain unit, so
    // the default shows as "3.0" with no suffix, while the tone controls show dB.
    Amp = 5,
    // Five controls, off by default. Tone and mix are stored as fractions, so the defaults 0.56
    // and 0.85 read "56%" and "85%".
    Capture = 6,
    // Indexes 0 to 7 are the bands from 80 Hz to 10 kHz in rising order, index 8 is the high-pass
    // and index 9 the voicing. The dynamic EQ's row names this kind in placed_after.
    Eq = 7,
    // The one kind whose factory is used without by_rate: make_cab_module receives the maximum
    // block size as well as the sample rate. Its default model is index 4, not the first label.
    Cab = 8,
    // Amount, tone and mix are fractions from 0 to 1, and the voice choice closes the list. All
    // four fit the first block, so the row names no later block.
    Exciter = 9,
    // Has 18 controls: rate, depth, spread, mix and sync in the first block, and the 13 from
    // engine on in later block 4. Its control order is not the order of the StereoChorus node's
    // parameters.
    Chorus = 10,
    // Split 5 and 13 like the chorus, with later block 9. It is the only kind of the default chain
    // whose row sets since_format, so that field is not limited to the kinds added behind the
    // chain.
    Phaser = 11,
    // Both the rotary speaker and the harmonic tremolo name this kind in placed_after, so an
    // anchor can be shared and code that places kinds must cope with two claims on the same spot.
    Tremolo = 12,
    // Six controls in the first block and five, offset to division, in later block 1. Later blocks
    // are not numbered in kind order: delay has 1, reverb 2 and the compressor 3.
    Delay = 13,
    // Seven controls in the first block and four, diffusion to highcut, in later block 2. The two
    // cuts read "Off" at their defaults of 20 and 20000 Hz.
    Reverb = 14,
    // The last kind of the default chain. rows_are_whole wants those kinds unbroken from row 0, so
    // a row added at the end of the table cannot join the default chain.
    Limiter = 15,
    // The first kind outside the default chain: no first_block, all 13 controls in later block 6,
    // and a graph node behind it. Its host unit is 18; rows 0 to 15 use their number plus one, but
    // from here on it is the number plus two, so a unit cannot be worked out from the kind.
    DynamicEq = 16,
    // Its 16 controls stand in the order of the Expander node's parameters, 0 to 15. The listen
    // choice takes position 14 between the link and the mix and must stay there.
    Expander = 17,
    // Starts with a choice, so position 0 of the node carries a label index rather than a physical
    // value. The other 17 controls follow the node's parameter numbers 1 to 17.
    Rotary = 18,
    // The longest list, with 38 controls. It sets the least that max_module_controls may be, as
    // rows_fit_module_slots in module_catalogue.hpp compares the two at compile time.
    PatternDelay = 19,
    // Holds the highest number, and last_module_kind must move along when a kind is added behind
    // it. Such a kind takes 21 and has to go beyond the highest values in the rows so far: unit
    // 22, later block 11 and format 9.
    HarmonicTremolo = 20,
};
// The highest number; the rows must reach it.
inline constexpr ModuleKind last_module_kind = ModuleKind::HarmonicTremolo;

}  // namespace tv::engine

namespace tv::engine::catalogue_rows {

// Makers that need only the rate, in the factory's shape.
template <std::unique_ptr<RackModule> (*Make)(float)>
std::unique_ptr<RackModule> by_rate(std::size_t /*max_block*/, float sample_rate) {
    // The maker is a template argument, so each one gets a plain function of its own with the
    // two-argument signature. That lets the row hold a simple function address, with no captured
    // state. The block size is dropped here; a module that needs it must be listed with its own
    // two-argument maker.
    return Make(sample_rate);
}

using Node = fx::NodeKindId;

// The three flags are separate bits and combine with |, so kLog | kOffAtDefault is 5. This one
// makes positions map by ratio instead of by difference, which needs a maximum well above zero; a
// minimum of zero or less is replaced by 0.0001 in log_bounds.
inline constexpr std::uint8_t kLog = 1;
// Affects presentation only: neither clamp nor the position mapping reads it. A range may well
// reach below zero without it, as the thresholds in dB do.
inline constexpr std::uint8_t kBipolar = 2;
// The default has to lie inside the range, because format_value compares the clamped value with it
// and would otherwise not show "Off". The default may be either end: the compressor's range runs
// 0.1 to 48 dB with default 48, so the top of its travel reads "Off", and a low cut does the same
// at its 20 Hz default.
inline constexpr std::uint8_t kOffAtDefault = 4;

// The basic form, with the range given as two numbers. It is constexpr, so the descriptors are
// finished at compile time. The default is stored as given and is not compared with min and max
// here; clamp limits it whenever it stands in for a non-finite value. For Percent the numbers are
// fractions, so a range of 0 to 0.9 shows as 0% to 90%.
inline constexpr ControlDescriptor continuous(std::string_view key, std::string_view label, ControlUnit unit, float min,
                                       float max, float default_value, std::uint8_t flags,
                                       std::uint8_t presentation) {
    // The values are matched by position with the members of ControlDescriptor and
    // ContinuousShape, so a change of member order there must be repeated here. The != 0 tests are
    // required: braces do not accept an integer where a bool is expected.
    return ControlDescriptor{
        ContinuousShape{unit, (flags & kLog) != 0, (flags & kBipolar) != 0, min, max},
        key,
        label,
        default_value,
        (flags & kOffAtDefault) != 0,
        presentation,
    };
}

// A control whose range is the one its kernel's setter holds the setting to, or the one
// of the node parameter it is bound to (fx::node_parameter_range).
inline constexpr ControlDescriptor continuous(std::string_view key, std::string_view label, ControlUnit unit,
                                              fx::ValueRange range, float default_value, std::uint8_t flags,
                                              std::uint8_t presentation) {
    // Taking the range from the kernel keeps the control and the setter at the same limits. Seven
    // arguments select this overload and the eight passed on select the other, so it cannot call
    // itself. For graph-backed kinds the number given to node_parameter_range equals the control's
    // position: the dynamic EQ's ratio is at index 5 and reads parameter 5. The chorus and phaser
    // do not follow that; the chorus base delay is at index 7 and reads parameter 3.
    return continuous(key, label, unit, range.min, range.max, default_value, flags, presentation);
}

// Takes the labels as a reference to a real array, so the span gets its length N from the type.
// The span only refers to them: the array must outlive the descriptor, which the constants at
// namespace scope below do. The default is an index, written as a float because control values are
// floats. The presentation is passed separately and does not follow from N: two-label choices
// appear with 5 as well as with 6.
template <std::size_t N>
inline constexpr ControlDescriptor choice(std::string_view key, std::string_view label, const std::string_view (&labels)[N],
                                   float default_index, std::uint8_t presentation) {
    // The false is off_at_default, so a choice does not take the early "Off" exit in format_value;
    // where it shows "Off", the text comes from its labels.
    return ControlDescriptor{ChoiceShape{labels}, key, label, default_index, false, presentation};
}

// Choice labels, shared where several controls offer the same choice.
inline constexpr std::string_view kGateModeLabels[] = {"Classic", "Tight", "Hard Chug"};
// A label's place is the control's value, here as in the lists below: Opto is 0, VCA 1, FET 2. Add
// new labels at the end, since an insertion changes what an existing value selects. Even at the
// end, an addition moves the normalised positions: VCA is at 0.5 now and would be at 1/3 with a
// fourth label.
inline constexpr std::string_view kCompCircuitLabels[] = {"Opto", "VCA", "FET"};
// Shared by five controls: tight and bright of the amp, and the key listen of the compressor,
// dynamic EQ and expander. Off must stay at index 0, because all five use 0 as their default.
inline constexpr std::string_view kOffOnLabels[] = {"Off", "On"};
// Mono is the default at index 0. The control using this list belongs to the compressor's later
// block, not to its first seven.
inline constexpr std::string_view kCompChannelsLabels[] = {"Mono", "Stereo"};
// Values between indexes go to the nearest one, so 1.4 reads "Sub Oct" and 1.5 reads "Harmony".
inline constexpr std::string_view kPitchModeLabels[] = {"Drop Tune", "Sub Oct", "Harmony"};
// With two labels the highest index is 1, so a position below 0.5 selects Asym, and 0.5 itself
// rounds up to Sym.
inline constexpr std::string_view kDriveClipLabels[] = {"Asym", "Sym"};
// Four labels put the exact positions at 0, 1/3, 2/3 and 1. A position of 0.4 gives 1.2, which
// rounds to 1, Precision.
inline constexpr std::string_view kDriveCircuitLabels[] = {"TS808 Tight", "Precision", "Klon Gold", "Muff Fuzz"};
// Eight labels give a highest index of 7. "5150 Lead" is value 3 and position 3/7, about 0.43;
// turning that position back gives 3 again, as the result is rounded.
inline constexpr std::string_view kAmpModelLabels[] = {"Twin Clean", "Tweed Blues", "Brit Plexi", "5150 Lead", "Modern Djent", "Recto Heavy", "Solo Liquid", "Acoustic Air"};
// Tape Warmth is the default at index 0. The index is the whole value; the texts serve only to
// show it.
inline constexpr std::string_view kCaptureCircuitLabels[] = {"Tape Warmth", "Tube Grit", "Treble Boost"};
// Modern, at index 0, is the default voicing. It is a choice of its own at index 9, behind the
// bands and the high-pass, so selecting another one leaves the band values as they are.
inline constexpr std::string_view kEqCurveLabels[] = {"Modern", "Vintage", "Mesa V"};
// The default is index 4, Twin 2×12, so a label inserted before it would silently change the
// default cabinet. Custom WAV is index 7, the last one, and would move as well.
inline constexpr std::string_view kCabModelLabels[] = {"V30 4×12", "Greenback 4×12", "Recto OS 4×12", "British 2×12", "Twin 2×12", "Tweed 4×10", "Doom 1×15", "Custom WAV"};
inline constexpr std::string_view kExciterVoiceLabels[] = {"Silk", "Bright", "Tube"};
// Shared by the sync switches of the chorus and the delay, both Free by default. The phaser has no
// such switch: Free is the first entry of its cycle list.
inline constexpr std::string_view kFreeSyncLabels[] = {"Free", "Sync"};
// Shared by the chorus and the phaser, each with Classic as default. Although there are just two
// labels, both controls are drawn as a selector (6) and not as a switch (5).
inline constexpr std::string_view kEngineLabels[] = {"Classic", "Studio"};
// The value is the index, not the number shown: the default 2 reads "3", and a value of 3 means
// four voices. Code that needs the count must add one.
inline constexpr std::string_view kChorusVoicesLabels[] = {"1", "2", "3", "4"};
// The default is index 2, "1 Bar". There is no free-running entry, as Free or Sync is chosen by
// the separate sync control.
inline constexpr std::string_view kChorusCycleLabels[] = {"1/4", "1/2", "1 Bar", "2 Bars"};
// The value is an index and not a stage count: the default 1 reads "6-Stage", and 3 reads
// "12-Stage". The steps are uneven, so the count cannot be had by multiplying the index.
inline constexpr std::string_view kPhaserStagesLabels[] = {"4-Stage", "6-Stage", "8-Stage", "12-Stage"};
// Index 0 is Free, the default, so this one control holds both the choice to sync and the cycle
// length. The synced entries start at 1 and grow from 1/16 to 4 Bars at index 7.
inline constexpr std::string_view kPhaserCycleLabels[] = {"Free", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars"};
// The phaser's feedback control runs only from 0 to 0.9, so the sign is chosen here and not by a
// negative amount.
inline constexpr std::string_view kPhaserPolarityLabels[] = {"Positive", "Negative"};
// Mono is the default at index 0. The two labels are drawn as a switch, unlike the shape list
// below, which is a selector.
inline constexpr std::string_view kTremoloStereoLabels[] = {"Mono", "Pan"};
// Opto is the default. The compressor's circuit list has a label with the same text, but the
// arrays are separate and can change independently.
inline constexpr std::string_view kTremoloShapeLabels[] = {"Opto", "Sine", "Chop"};
// The default is index 1, Tape, so a new mode placed before it would change what an untouched
// delay starts with.
inline constexpr std::string_view kDelayModeLabels[] = {"Digital", "Tape", "Ping-Pong", "Slapback"};
// Five labels at steps of 0.25, with the quarter note as default. Not interchangeable with
// kTimingDivisionLabels: "1/8" is index 1 here but 4 there, so an index must not be carried from
// one list to the other.
inline constexpr std::string_view kDelayDivisionLabels[] = {"1/4", "1/8", "1/8 D", "1/8 T", "1/16"};
// Kept apart from kOffOnLabels so that the active state reads "Freeze" instead of "On". Off is
// index 0 and the default.
inline constexpr std::string_view kReverbFreezeLabels[] = {"Off", "Freeze"};
// The default is index 1, Plate, not the first label. An insertion before it would move the
// default to another space.
inline constexpr std::string_view kReverbSpaceLabels[] = {"Room", "Plate", "Hall", "Shimmer"};
// Transparent is the default at index 0, and the style is the last of the limiter's four controls.
inline constexpr std::string_view kLimiterStyleLabels[] = {"Transparent", "Tight", "Loud"};
// The order is not one of rising speed: a sweep of the position from 0 to 1 goes through Slow,
// Fast and then Brake. Brake is therefore reached at the top, not at the bottom.
inline constexpr std::string_view kRotarySpeedLabels[] = {"Slow", "Fast", "Brake"};
// Shared by the pattern delay and the harmonic tremolo under different keys, "division" and
// "harmonic_division". After Free time at index 0 the entries run from long to short: in quarter
// notes 1, 0.75, 0.667, 0.5, 0.375, 0.333 and 0.25. A new length put in its sorted place would
// shift the indexes behind it.
inline constexpr std::string_view kTimingDivisionLabels[] = {"Free time", "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16"};
// The letters match the key prefixes a_ to h_ of the pattern delay's taps, and the default index 2
// is C. Tap number n, counted from 0, has its time, level and pan at control indexes 14 + 3n, 15 +
// 3n and 16 + 3n, so C uses 20, 21 and 22.
inline constexpr std::string_view kPatternDelaySourceLabels[] = {"A", "B", "C", "D", "E", "F", "G", "H"};

// gate
inline constexpr ControlDescriptor kGateControls[] = {
    continuous("threshold", "Threshold", ControlUnit::Decibel, fx::noise_gate_ranges.threshold_db, -50.0f, 0, 2),
    continuous("hold", "Hold", ControlUnit::Milliseconds, fx::noise_gate_ranges.hold_ms, 18.0f, 0, 2),
    continuous("release", "Release", ControlUnit::Milliseconds, fx::noise_gate_ranges.release_ms, 60.0f, 0, 2),
    continuous("range", "Range", ControlUnit::Decibel, fx::noise_gate_ranges.range_db, 80.0f, 0, 2),
    continuous("hpf", "SC HPF", ControlUnit::Hertz, fx::noise_gate_ranges.sidechain_hz, 110.0f, kLog, 2),
    choice("mode", "Mode", kGateModeLabels, 0.0f, 6),
};

// comp
inline constexpr ControlDescriptor kCompControls[] = {
    continuous("threshold", "Threshold", ControlUnit::Decibel, fx::studio_compressor_ranges.threshold_db, -22.0f, 0, 2),
    continuous("ratio", "Ratio", ControlUnit::Ratio, fx::studio_compressor_ranges.ratio, 2.6f, 0, 2),
    continuous("attack", "Attack", ControlUnit::Milliseconds, fx::studio_compressor_ranges.attack_ms, 14.0f, 0, 2),
    continuous("release", "Release", ControlUnit::Milliseconds, fx::studio_compressor_ranges.release_ms, 130.0f, 0, 2),
    continuous("blend", "Blend", ControlUnit::Percent, 0.0f, 1.0f, 0.75f, 0, 2),
    continuous("makeup", "Makeup", ControlUnit::Decibel, fx::studio_compressor_ranges.makeup_db, 2.0f, 0, 2),
    choice("circuit", "Circuit", kCompCircuitLabels, 0.0f, 6),
    continuous("key_hp", "Key Low Cut", ControlUnit::Hertz, fx::audible_cut(fx::compressor_detector_ranges.key_low_cut_hz, 20.0f), 20.0f, kLog | kOffAtDefault, 0),
    continuous("key_lp", "Key High Cut", ControlUnit::Hertz, fx::audible_cut(fx::compressor_detector_ranges.key_high_cut_hz, 220.0f), 20000.0f, kLog | kOffAtDefault, 0),
    continuous("rms_mix", "RMS Blend", ControlUnit::Percent, 0.0f, 1.0f, 0.0f, 0, 0),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, fx::compressor_detector_ranges.rms_time_ms, 12.0f, 0, 0),
    choice("listen", "Key Listen", kOffOnLabels, 0.0f, 5),
    continuous("knee_scale", "Knee Scale", ControlUnit::Percent, 0.0f, 4.0f, 1.0f, 0, 0),
    continuous("range", "Range", ControlUnit::Decibel, 0.1f, 48.0f, 48.0f, kOffAtDefault, 0),
    continuous("hold", "Hold", ControlUnit::Milliseconds, fx::compressor_detector_ranges.hold_ms, 0.0f, 0, 0),
    continuous("program", "Auto Release", ControlUnit::Percent, 0.0f, 1.0f, 0.0f, 0, 0),
    choice("channels", "Channels", kCompChannelsLabels, 0.0f, 5),
    continuous("stereo_link", "Link", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 0),
};

// pitch
inline constexpr ControlDescriptor kPitchControls[] = {
    continuous("semitones", "Shift", ControlUnit::Semitones, fx::drop_pitch_ranges.semitones, -2.0f, 0, 3),
    continuous("detune", "Detune", ControlUnit::Cents, fx::drop_pitch_ranges.detune_cents, 0.0f, 0, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 3),
    choice("mode", "Mode", kPitchModeLabels, 0.0f, 6),
};

// boost
inline constexpr ControlDescriptor kBoostControls[] = {
    continuous("gain", "Gain", ControlUnit::Decibel, fx::clean_boost_ranges.gain_db, 5.0f, kBipolar, 4),
    continuous("tight", "Tight Cut", ControlUnit::Hertz, fx::clean_boost_ranges.tight_hz, 110.0f, kLog, 2),
    continuous("mid_push", "Mid Push", ControlUnit::Decibel, fx::clean_boost_ranges.mid_push_db, 2.0f, kBipolar, 2),
    continuous("level", "Level", ControlUnit::Decibel, fx::clean_boost_ranges.level_db, 0.0f, kBipolar, 2),
};

// drive
inline constexpr ControlDescriptor kDriveControls[] = {
    continuous("drive", "Drive", ControlUnit::Decibel, fx::overdrive_ranges.drive_db, 2.0f, 0, 2),
    continuous("tone", "Tone", ControlUnit::Percent, 0.0f, 1.0f, 0.62f, 0, 2),
    continuous("level", "Level", ControlUnit::Decibel, fx::overdrive_ranges.level_db, 3.5f, kBipolar, 2),
    continuous("tight", "Tight", ControlUnit::Percent, 0.0f, 1.0f, 0.58f, 0, 2),
    continuous("blend", "Blend", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 2),
    choice("clip", "Clip", kDriveClipLabels, 0.0f, 5),
    choice("circuit", "Circuit", kDriveCircuitLabels, 0.0f, 6),
};

// amp
inline constexpr ControlDescriptor kAmpControls[] = {
    continuous("gain", "Gain", ControlUnit::Plain, fx::tube_amp_ranges.gain, 3.0f, 0, 1),
    continuous("bass", "Bass", ControlUnit::Decibel, fx::tube_amp_ranges.bass_db, 1.0f, kBipolar, 1),
    continuous("mid", "Mid", ControlUnit::Decibel, fx::tube_amp_ranges.mid_db, -0.5f, kBipolar, 1),
    continuous("treble", "Treble", ControlUnit::Decibel, fx::tube_amp_ranges.treble_db, 2.4f, kBipolar, 1),
    continuous("presence", "Presence", ControlUnit::Decibel, -12.0f, 12.0f, 1.8f, kBipolar, 1),
    continuous("depth", "Depth", ControlUnit::Decibel, -12.0f, 12.0f, 1.2f, kBipolar, 1),
    continuous("master", "Master", ControlUnit::Decibel, -12.0f, 12.0f, 0.0f, kBipolar, 1),
    choice("tight", "Tight", kOffOnLabels, 0.0f, 5),
    choice("bright", "Bright", kOffOnLabels, 0.0f, 5),
    choice("model", "Amp Model", kAmpModelLabels, 0.0f, 6),
};

// capture
inline constexpr ControlDescriptor kCaptureControls[] = {
    continuous("gain", "Gain", ControlUnit::Decibel, fx::pedal_capture_ranges.gain_db, 14.0f, 0, 2),
    continuous("tone", "Tone", ControlUnit::Percent, 0.0f, 1.0f, 0.56f, 0, 2),
    continuous("level", "Level", ControlUnit::Decibel, fx::pedal_capture_ranges.level_db, 0.0f, kBipolar, 2),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.85f, 0, 2),
    choice("circuit", "Circuit", kCaptureCircuitLabels, 0.0f, 6),
};

// eq
inline constexpr ControlDescriptor kEqControls[] = {
    continuous("b80", "80 Hz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 0.0f, kBipolar, 2),
    continuous("b160", "160 Hz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 0.0f, kBipolar, 2),
    continuous("b320", "320 Hz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, -1.2f, kBipolar, 2),
    continuous("b640", "640 Hz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 0.0f, kBipolar, 2),
    continuous("b1k2", "1.2 kHz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 0.8f, kBipolar, 2),
    continuous("b2k5", "2.5 kHz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 1.0f, kBipolar, 2),
    continuous("b5k", "5 kHz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, 0.0f, kBipolar, 2),
    continuous("b10k", "10 kHz", ControlUnit::Decibel, fx::graphic_eq_ranges.band_db, -1.5f, kBipolar, 2),
    continuous("hpf", "High-Pass", ControlUnit::Hertz, fx::graphic_eq_ranges.high_pass_hz, 72.0f, kLog, 2),
    choice("curve", "Voicing", kEqCurveLabels, 0.0f, 6),
};

// cab
inline constexpr ControlDescriptor kCabControls[] = {
    continuous("low_cut", "Low Cut", ControlUnit::Hertz, 40.0f, 220.0f, 76.0f, kLog, 3),
    continuous("high_cut", "High Cut", ControlUnit::Hertz, 3200.0f, 12000.0f, 8400.0f, kLog, 3),
    continuous("resonance", "Thump", ControlUnit::Decibel, -6.0f, 6.0f, 1.2f, kBipolar, 3),
    continuous("air", "Air", ControlUnit::Decibel, -6.0f, 6.0f, 1.4f, kBipolar, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 3),
    continuous("level", "Level", ControlUnit::Decibel, -12.0f, 12.0f, 0.0f, kBipolar, 3),
    choice("model", "Cabinet IR", kCabModelLabels, 4.0f, 6),
};

// exciter
inline constexpr ControlDescriptor kExciterControls[] = {
    continuous("amount", "Amount", ControlUnit::Percent, 0.0f, 1.0f, 0.3f, 0, 3),
    continuous("tone", "Tone", ControlUnit::Percent, 0.0f, 1.0f, 0.58f, 0, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.32f, 0, 3),
    choice("voice", "Voice", kExciterVoiceLabels, 0.0f, 6),
};

// chorus
inline constexpr ControlDescriptor kChorusControls[] = {
    continuous("rate", "Rate", ControlUnit::Hertz, fx::classic_modulation_ranges.chorus_rate_hz, 0.65f, 0, 3),
    continuous("depth", "Depth", ControlUnit::Percent, 0.0f, 1.0f, 0.42f, 0, 3),
    continuous("spread", "Spread", ControlUnit::Percent, 0.0f, 1.0f, 0.78f, 0, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.3f, 0, 3),
    choice("sync", "Sync", kFreeSyncLabels, 0.0f, 5),
    choice("engine", "Chorus Engine", kEngineLabels, 0.0f, 6),
    choice("voices", "Voices", kChorusVoicesLabels, 2.0f, 6),
    continuous("base", "Base Delay", ControlUnit::Milliseconds, fx::node_parameter_range(Node::StereoChorus, 3), 9.0f, 0, 0),
    continuous("tap_spread", "Tap Spread", ControlUnit::Milliseconds, fx::node_parameter_range(Node::StereoChorus, 4), 7.0f, 0, 0),
    continuous("excursion", "Excursion", ControlUnit::Milliseconds, fx::node_parameter_range(Node::StereoChorus, 2), 6.0f, 0, 0),
    choice("cycle", "Division", kChorusCycleLabels, 2.0f, 6),
    continuous("phase", "Stereo Phase", ControlUnit::Degrees, fx::node_parameter_range(Node::StereoChorus, 6), 110.0f, 0, 0),
    continuous("wave", "Sine/Triangle", ControlUnit::Percent, 0.0f, 1.0f, 0.0f, 0, 0),
    continuous("drift", "Drift", ControlUnit::Percent, 0.0f, 1.0f, 0.18f, 0, 0),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::StereoChorus, 9), 105.0f, 0, 0),
    continuous("highcut", "High Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::StereoChorus, 10), 9600.0f, 0, 0),
    continuous("width", "Wet Width", ControlUnit::Percent, fx::wet_stage_ranges.width, 1.0f, 0, 0),
    continuous("wet_gain", "Wet Gain", ControlUnit::Decibel, fx::node_parameter_range(Node::StereoChorus, 12), 0.0f, kBipolar, 0),
};

// phaser
inline constexpr ControlDescriptor kPhaserControls[] = {
    continuous("rate", "Rate", ControlUnit::Hertz, fx::classic_modulation_ranges.phaser_rate_hz, 0.45f, 0, 3),
    continuous("depth", "Depth", ControlUnit::Percent, 0.0f, 1.0f, 0.72f, 0, 3),
    continuous("feedback", "Feedback", ControlUnit::Percent, 0.0f, 0.9f, 0.48f, 0, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.5f, 0, 3),
    choice("stages", "Stages", kPhaserStagesLabels, 1.0f, 6),
    choice("engine", "Phaser Engine", kEngineLabels, 0.0f, 6),
    continuous("center", "Sweep Center", ControlUnit::Hertz, fx::node_parameter_range(Node::StereoPhaser, 5), 870.0f, kLog, 0),
    continuous("spread", "Stage Spread", ControlUnit::Octaves, fx::node_parameter_range(Node::StereoPhaser, 8), 0.45f, 0, 0),
    choice("cycle", "Division", kPhaserCycleLabels, 0.0f, 6),
    continuous("wave", "Sine/Triangle", ControlUnit::Percent, 0.0f, 1.0f, 0.18f, 0, 0),
    continuous("touch", "Envelope Blend", ControlUnit::Percent, fx::node_parameter_range(Node::StereoPhaser, 14), 0.0f, kBipolar, 0),
    continuous("recovery", "Envelope Release", ControlUnit::Milliseconds, fx::node_parameter_range(Node::StereoPhaser, 15), 165.0f, kLog, 0),
    continuous("phase", "Stereo Phase", ControlUnit::Degrees, fx::node_parameter_range(Node::StereoPhaser, 9), 78.0f, 0, 0),
    continuous("offset", "Stereo Offset", ControlUnit::Semitones, fx::node_parameter_range(Node::StereoPhaser, 10), 0.0f, kBipolar, 0),
    choice("polarity", "Feedback Polarity", kPhaserPolarityLabels, 0.0f, 6),
    continuous("damping", "Feedback Damping", ControlUnit::Hertz, fx::node_parameter_range(Node::StereoPhaser, 11), 6400.0f, kLog, 0),
    continuous("bass", "Bass Protection", ControlUnit::Hertz, fx::node_parameter_range(Node::StereoPhaser, 12), 0.0f, 0, 0),
    continuous("trim", "Wet Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::StereoPhaser, 13), 0.0f, kBipolar, 0),
};

// tremolo
inline constexpr ControlDescriptor kTremoloControls[] = {
    continuous("rate", "Rate", ControlUnit::Hertz, fx::classic_modulation_ranges.tremolo_rate_hz, 4.2f, 0, 3),
    continuous("depth", "Depth", ControlUnit::Percent, 0.0f, 1.0f, 0.55f, 0, 3),
    choice("stereo", "Stereo", kTremoloStereoLabels, 0.0f, 5),
    choice("shape", "Shape", kTremoloShapeLabels, 0.0f, 6),
};

// delay
inline constexpr ControlDescriptor kDelayControls[] = {
    continuous("time", "Time", ControlUnit::Milliseconds, fx::classic_delay_ranges.time_ms, 360.0f, 0, 3),
    continuous("feedback", "Feedback", ControlUnit::Percent, fx::classic_delay_ranges.feedback, 0.34f, 0, 3),
    continuous("tone", "Tone", ControlUnit::Hertz, fx::classic_delay_ranges.tone_hz, 4400.0f, kLog, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.24f, 0, 3),
    choice("sync", "Sync", kFreeSyncLabels, 0.0f, 5),
    choice("mode", "Mode", kDelayModeLabels, 1.0f, 6),
    continuous("offset", "L/R Offset", ControlUnit::Milliseconds, fx::classic_delay_ranges.offset_ms, 0.0f, kBipolar, 0),
    continuous("width", "Wet Width", ControlUnit::Percent, fx::wet_stage_ranges.width, 1.0f, 0, 0),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, fx::audible_cut(fx::wet_stage_ranges.low_cut_hz, 20.0f), 20.0f, kLog | kOffAtDefault, 0),
    continuous("highcut", "High Cut", ControlUnit::Hertz, fx::audible_cut(fx::wet_stage_ranges.high_cut_hz, 300.0f), 20000.0f, kLog | kOffAtDefault, 0),
    choice("division", "Division", kDelayDivisionLabels, 0.0f, 6),
};

// reverb
inline constexpr ControlDescriptor kReverbControls[] = {
    continuous("size", "Size", ControlUnit::Percent, 0.0f, 1.0f, 0.44f, 0, 3),
    continuous("damping", "Damping", ControlUnit::Percent, 0.0f, 1.0f, 0.48f, 0, 3),
    continuous("predelay", "Pre-Delay", ControlUnit::Milliseconds, 0.0f, 120.0f, 18.0f, 0, 3),
    continuous("width", "Width", ControlUnit::Percent, 0.0f, 1.0f, 0.8f, 0, 3),
    continuous("mix", "Mix", ControlUnit::Percent, 0.0f, 1.0f, 0.18f, 0, 3),
    choice("freeze", "Freeze", kReverbFreezeLabels, 0.0f, 5),
    choice("space", "Space", kReverbSpaceLabels, 1.0f, 6),
    continuous("diffusion", "Input Diff.", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 0),
    continuous("density", "Tank Diff.", ControlUnit::Percent, 0.0f, 1.0f, 1.0f, 0, 0),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, fx::audible_cut(fx::wet_stage_ranges.low_cut_hz, 20.0f), 20.0f, kLog | kOffAtDefault, 0),
    continuous("highcut", "High Cut", ControlUnit::Hertz, fx::audible_cut(fx::wet_stage_ranges.high_cut_hz, 300.0f), 20000.0f, kLog | kOffAtDefault, 0),
};

// limiter
inline constexpr ControlDescriptor kLimiterControls[] = {
    continuous("ceiling", "Ceiling", ControlUnit::Decibel, fx::punch_limiter_ranges.ceiling_db, -1.0f, 0, 2),
    continuous("release", "Release", ControlUnit::Milliseconds, fx::punch_limiter_ranges.release_ms, 75.0f, 0, 2),
    continuous("punch", "Punch", ControlUnit::Percent, 0.0f, 1.0f, 0.35f, 0, 2),
    choice("style", "Style", kLimiterStyleLabels, 0.0f, 6),
};

// dynamic-eq
inline constexpr ControlDescriptor kDynamicEqControls[] = {
    continuous("freq", "Frequency", ControlUnit::Hertz, fx::node_parameter_range(Node::DynamicEq, 0), 2800.0f, kLog, 0),
    continuous("q", "Q", ControlUnit::Plain, fx::node_parameter_range(Node::DynamicEq, 1), 2.0f, kLog, 0),
    continuous("gain", "Static Gain", ControlUnit::Decibel, fx::node_parameter_range(Node::DynamicEq, 2), 0.0f, kBipolar, 0),
    continuous("range", "Range", ControlUnit::Decibel, fx::node_parameter_range(Node::DynamicEq, 3), -6.0f, kBipolar, 0),
    continuous("threshold", "Threshold", ControlUnit::Decibel, fx::node_parameter_range(Node::DynamicEq, 4), -24.0f, 0, 0),
    continuous("ratio", "Ratio", ControlUnit::Ratio, fx::node_parameter_range(Node::DynamicEq, 5), 2.5f, 0, 0),
    continuous("knee", "Knee", ControlUnit::Decibel, fx::node_parameter_range(Node::DynamicEq, 6), 6.0f, 0, 0),
    continuous("attack", "Attack", ControlUnit::Milliseconds, fx::node_parameter_range(Node::DynamicEq, 7), 8.0f, kLog, 0),
    continuous("release", "Release", ControlUnit::Milliseconds, fx::node_parameter_range(Node::DynamicEq, 8), 110.0f, kLog, 0),
    continuous("rms_mix", "RMS Blend", ControlUnit::Percent, fx::node_parameter_range(Node::DynamicEq, 9), 1.0f, 0, 0),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, fx::node_parameter_range(Node::DynamicEq, 10), 12.0f, kLog, 0),
    continuous("stereo_link", "Link", ControlUnit::Percent, fx::node_parameter_range(Node::DynamicEq, 11), 1.0f, 0, 0),
    choice("listen", "Key Listen", kOffOnLabels, 0.0f, 5),
};

// expander
inline constexpr ControlDescriptor kExpanderControls[] = {
    continuous("threshold", "Threshold", ControlUnit::Decibel, fx::node_parameter_range(Node::Expander, 0), -40.0f, 0, 0),
    continuous("ratio", "Expansion Ratio", ControlUnit::Ratio, fx::node_parameter_range(Node::Expander, 1), 3.0f, kLog, 0),
    continuous("knee", "Knee", ControlUnit::Decibel, fx::node_parameter_range(Node::Expander, 2), 6.0f, 0, 0),
    continuous("range", "Max Attenuation", ControlUnit::Decibel, fx::node_parameter_range(Node::Expander, 3), 30.0f, 0, 0),
    continuous("hysteresis", "Hysteresis", ControlUnit::Decibel, fx::node_parameter_range(Node::Expander, 4), 4.0f, 0, 0),
    continuous("attack", "Attack", ControlUnit::Milliseconds, fx::node_parameter_range(Node::Expander, 5), 0.8f, 0, 0),
    continuous("hold", "Hold", ControlUnit::Milliseconds, fx::node_parameter_range(Node::Expander, 6), 25.0f, 0, 0),
    continuous("release", "Release", ControlUnit::Milliseconds, fx::node_parameter_range(Node::Expander, 7), 90.0f, kLog, 0),
    continuous("peak_decay", "Peak Decay", ControlUnit::Milliseconds, fx::node_parameter_range(Node::Expander, 8), 12.0f, kLog, 0),
    continuous("rms_mix", "RMS Blend", ControlUnit::Percent, fx::node_parameter_range(Node::Expander, 9), 0.25f, 0, 0),
    continuous("rms_time", "RMS Avg", ControlUnit::Milliseconds, fx::node_parameter_range(Node::Expander, 10), 10.0f, kLog, 0),
    continuous("key_hp", "Key Low Cut", ControlUnit::Hertz, fx::audible_cut(fx::node_parameter_range(Node::Expander, 11), 20.0f), 20.0f, kLog | kOffAtDefault, 0),
    continuous("key_lp", "Key High Cut", ControlUnit::Hertz, fx::audible_cut(fx::node_parameter_range(Node::Expander, 12), 20.0f), 20000.0f, kLog | kOffAtDefault, 0),
    continuous("stereo_link", "Link", ControlUnit::Percent, fx::node_parameter_range(Node::Expander, 13), 1.0f, 0, 0),
    choice("listen", "Key Listen", kOffOnLabels, 0.0f, 5),
    continuous("mix", "Mix", ControlUnit::Percent, fx::node_parameter_range(Node::Expander, 15), 1.0f, 0, 0),
};

// rotary
inline constexpr ControlDescriptor kRotaryControls[] = {
    choice("speed", "Rotor Speed", kRotarySpeedLabels, 0.0f, 6),
    continuous("balance", "Drum / Horn", ControlUnit::Percent, fx::node_parameter_range(Node::RotarySpeaker, 1), 0.0f, kBipolar, 0),
    continuous("doppler", "Doppler", ControlUnit::Percent, fx::node_parameter_range(Node::RotarySpeaker, 2), 1.0f, 0, 0),
    continuous("mix", "Mix", ControlUnit::Percent, fx::node_parameter_range(Node::RotarySpeaker, 3), 1.0f, 0, 0),
    continuous("horn_slow", "Horn Slow", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 4), 0.88f, 0, 0),
    continuous("horn_fast", "Horn Fast", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 5), 6.65f, 0, 0),
    continuous("horn_up", "Horn Accel", ControlUnit::Milliseconds, fx::node_parameter_range(Node::RotarySpeaker, 6), 270.0f, kLog, 0),
    continuous("horn_down", "Horn Decel", ControlUnit::Milliseconds, fx::node_parameter_range(Node::RotarySpeaker, 7), 480.0f, kLog, 0),
    continuous("drum_slow", "Drum Slow", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 8), 0.68f, 0, 0),
    continuous("drum_fast", "Drum Fast", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 9), 5.95f, 0, 0),
    continuous("drum_up", "Drum Accel", ControlUnit::Milliseconds, fx::node_parameter_range(Node::RotarySpeaker, 10), 1250.0f, kLog, 0),
    continuous("drum_down", "Drum Decel", ControlUnit::Milliseconds, fx::node_parameter_range(Node::RotarySpeaker, 11), 1900.0f, kLog, 0),
    continuous("crossover", "Cab Crossover", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 12), 800.0f, kLog, 0),
    continuous("mic_distance", "Mic Distance", ControlUnit::Metres, fx::node_parameter_range(Node::RotarySpeaker, 13), 0.62f, 0, 0),
    continuous("mic_angle", "Mic Angle", ControlUnit::Degrees, fx::node_parameter_range(Node::RotarySpeaker, 14), 100.0f, 0, 0),
    continuous("directivity", "Directivity", ControlUnit::Percent, fx::node_parameter_range(Node::RotarySpeaker, 15), 0.82f, 0, 0),
    continuous("high_cut", "High Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::RotarySpeaker, 16), 14000.0f, kLog, 0),
    continuous("trim", "Wet Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::RotarySpeaker, 17), 0.0f, kBipolar, 0),
};

// pattern-delay
inline constexpr ControlDescriptor kPatternDelayControls[] = {
    continuous("mix", "Mix", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 0), 0.3f, 0, 0),
    continuous("base", "Base Time", ControlUnit::Milliseconds, fx::node_parameter_range(Node::PatternDelay, 1), 360.0f, kLog, 0),
    choice("division", "Timing Division", kTimingDivisionLabels, 0.0f, 6),
    continuous("feedback", "Feedback", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 3), 0.28f, 0, 0),
    choice("source", "Feedback Tap", kPatternDelaySourceLabels, 2.0f, 6),
    continuous("crossfeed", "Crossfeed", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 5), 0.25f, 0, 0),
    continuous("loop_low", "Feedback Low Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::PatternDelay, 6), 90.0f, 0, 0),
    continuous("loop_high", "Feedback High Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::PatternDelay, 7), 6600.0f, 0, 0),
    continuous("lowcut", "Low Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::PatternDelay, 8), 70.0f, 0, 0),
    continuous("highcut", "High Cut", ControlUnit::Hertz, fx::node_parameter_range(Node::PatternDelay, 9), 0.0f, 0, 0),
    continuous("duck_db", "Ducking Depth", ControlUnit::Decibel, fx::node_parameter_range(Node::PatternDelay, 10), 3.0f, 0, 0),
    continuous("duck_release", "Ducking Recovery", ControlUnit::Milliseconds, fx::node_parameter_range(Node::PatternDelay, 11), 190.0f, kLog, 0),
    continuous("width", "Wet Width", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 12), 1.0f, 0, 0),
    continuous("trim", "Wet Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::PatternDelay, 13), -1.5f, kBipolar, 0),
    continuous("a_time", "A time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 14), 0.5f, 0, 0),
    continuous("a_level", "A level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 15), 0.84f, 0, 0),
    continuous("a_pan", "A pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 16), -0.6f, kBipolar, 0),
    continuous("b_time", "B time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 17), 0.75f, 0, 0),
    continuous("b_level", "B level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 18), 0.39f, 0, 0),
    continuous("b_pan", "B pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 19), 0.65f, kBipolar, 0),
    continuous("c_time", "C time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 20), 1.0f, 0, 0),
    continuous("c_level", "C level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 21), 0.53f, 0, 0),
    continuous("c_pan", "C pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 22), 0.0f, kBipolar, 0),
    continuous("d_time", "D time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 23), 1.5f, 0, 0),
    continuous("d_level", "D level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 24), 0.26f, 0, 0),
    continuous("d_pan", "D pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 25), 0.8f, kBipolar, 0),
    continuous("e_time", "E time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 26), 2.0f, 0, 0),
    continuous("e_level", "E level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 27), 0.0f, 0, 0),
    continuous("e_pan", "E pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 28), -0.7f, kBipolar, 0),
    continuous("f_time", "F time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 29), 2.5f, 0, 0),
    continuous("f_level", "F level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 30), 0.0f, 0, 0),
    continuous("f_pan", "F pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 31), 0.65f, kBipolar, 0),
    continuous("g_time", "G time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 32), 3.0f, 0, 0),
    continuous("g_level", "G level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 33), 0.0f, 0, 0),
    continuous("g_pan", "G pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 34), -0.45f, kBipolar, 0),
    continuous("h_time", "H time factor", ControlUnit::Multiplier, fx::node_parameter_range(Node::PatternDelay, 35), 4.0f, 0, 0),
    continuous("h_level", "H level", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 36), 0.0f, 0, 0),
    continuous("h_pan", "H pan", ControlUnit::Percent, fx::node_parameter_range(Node::PatternDelay, 37), 0.35f, kBipolar, 0),
};

// harmonic-tremolo
inline constexpr ControlDescriptor kHarmonicTremoloControls[] = {
    continuous("rate", "Rate", ControlUnit::Hertz, fx::node_parameter_range(Node::HarmonicTremolo, 0), 3.2f, kLog, 0),
    continuous("low_depth", "Bass Depth", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 1), 0.64f, 0, 0),
    continuous("high_depth", "Treble Depth", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 2), 0.76f, 0, 0),
    continuous("mix", "Mix", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 3), 1.0f, 0, 0),
    choice("harmonic_division", "Timing Division", kTimingDivisionLabels, 0.0f, 6),
    continuous("shape", "Wave Shape", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 5), 0.18f, 0, 0),
    continuous("symmetry", "Symmetry", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 6), 0.5f, 0, 0),
    continuous("optics", "Optical Time", ControlUnit::Milliseconds, fx::node_parameter_range(Node::HarmonicTremolo, 7), 4.0f, 0, 0),
    continuous("phase", "Band Phase", ControlUnit::Degrees, fx::node_parameter_range(Node::HarmonicTremolo, 8), 180.0f, 0, 0),
    continuous("stereo_phase", "Stereo Phase", ControlUnit::Degrees, fx::node_parameter_range(Node::HarmonicTremolo, 9), 52.0f, kBipolar, 0),
    continuous("crossover", "Crossover", ControlUnit::Hertz, fx::node_parameter_range(Node::HarmonicTremolo, 10), 630.0f, kLog, 0),
    continuous("low_trim", "Bass Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::HarmonicTremolo, 11), 0.0f, kBipolar, 0),
    continuous("high_trim", "Treble Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::HarmonicTremolo, 12), 0.0f, kBipolar, 0),
    continuous("trim", "Wet Trim", ControlUnit::Decibel, fx::node_parameter_range(Node::HarmonicTremolo, 13), 0.0f, kBipolar, 0),
    continuous("protect", "Pick Protect", ControlUnit::Percent, fx::node_parameter_range(Node::HarmonicTremolo, 14), 0.35f, 0, 0),
    continuous("pick_floor", "Pick Floor", ControlUnit::DecibelFullScale, fx::node_parameter_range(Node::HarmonicTremolo, 15), -40.0f, kBipolar, 0),
    continuous("recovery", "Recovery", ControlUnit::Milliseconds, fx::node_parameter_range(Node::HarmonicTremolo, 16), 95.0f, kLog, 0),
};

// Designated initialisers must follow the member order of ModuleKindInfo, and members left out
// take their defaults. .kind repeats the row's position and is checked below. .controls refers to
// the arrays above without copying them. In .host, first_block counts the leading controls listed
// in the first id block, while later_block is the number of the block for the rest: the delay has
// 11 controls with first_block 6 and later_block 1, so five go to block 1. A row whose first_block
// equals its control count, like the gate with 6 of 6, leaves later_block out.
inline constexpr ModuleKindInfo kCatalogue[] = {
    {.key = "gate", .name = "Noise Gate",
     .description = "Razor-fast sidechain gate for tight metal palm mutes", .colour = "#38bdf8",
     .controls = kGateControls, .kind = 0, .stage = 0, .default_enabled = true, .in_default_chain = true,
     .make = by_rate<make_gate_module>, .host = {.unit = 1, .first_block = 6}},
    {.key = "comp", .name = "Compressor",
     .description = "Opto, VCA & FET studio guitar dynamics", .colour = "#f59e0b",
     .controls = kCompControls, .kind = 1, .stage = 0, .default_enabled = true, .in_default_chain = true,
     .make = by_rate<make_compressor_module>, .host = {.unit = 2, .first_block = 7, .later_block = 3}},
    {.key = "pitch", .name = "Drop Pitch",
     .description = "Instant drop-tuning, sub-octave & pitch shifter", .colour = "#a78bfa",
     .controls = kPitchControls, .kind = 2, .stage = 0, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_pitch_module>, .host = {.unit = 3, .first_block = 4}},
    {.key = "boost", .name = "Console Boost",
     .description = "Motorized fader push with tight bass cut & mid focus", .colour = "#fbbf24",
     .controls = kBoostControls, .kind = 3, .stage = 1, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_boost_module>, .host = {.unit = 4, .first_block = 4}},
    {.key = "drive", .name = "Overdrive",
     .description = "4× oversampled TS808, Precision, Klon & Fuzz stompbox", .colour = "#fb923c",
     .controls = kDriveControls, .kind = 4, .stage = 1, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_drive_module>, .host = {.unit = 5, .first_block = 7}},
    {.key = "amp", .name = "Tube Amp Head",
     .description = "5-stage 4× oversampled tube amp: Clean, Plexi, 5150, Djent, Recto", .colour = "#fb7185",
     .controls = kAmpControls, .kind = 5, .stage = 1, .default_enabled = true, .in_default_chain = true,
     .make = by_rate<make_amp_module>, .host = {.unit = 6, .first_block = 10}},
    {.key = "capture", .name = "Pedal Capture",
     .description = "Analog tape warmth, asymmetric tube grit & treble booster", .colour = "#e879f9",
     .controls = kCaptureControls, .kind = 6, .stage = 1, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_capture_module>, .host = {.unit = 7, .first_block = 5}},
    {.key = "eq", .name = "8-Band EQ",
     .description = "Sculpting graphic EQ with high-pass & Mesa V contour", .colour = "#34d399",
     .controls = kEqControls, .kind = 7, .stage = 1, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_eq_module>, .host = {.unit = 8, .first_block = 10}},
    {.key = "cab", .name = "Cabinet IR",
     .description = "Partitioned convolution speaker IRs + custom WAV loader", .colour = "#f59e0b",
     .controls = kCabControls, .kind = 8, .stage = 2, .default_enabled = true, .in_default_chain = true,
     .make = make_cab_module, .host = {.unit = 9, .first_block = 7}},
    {.key = "exciter", .name = "Air Exciter",
     .description = "Upper-harmonic clarity & presence polish", .colour = "#22d3ee",
     .controls = kExciterControls, .kind = 9, .stage = 2, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_exciter_module>, .host = {.unit = 10, .first_block = 4}},
    {.key = "chorus", .name = "Dimension Chorus",
     .description = "Stereo chorus with tempo sync", .colour = "#60a5fa",
     .controls = kChorusControls, .kind = 10, .stage = 2, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_chorus_module>, .host = {.unit = 11, .first_block = 5, .later_block = 4}},
    {.key = "phaser", .name = "Analog Phaser",
     .description = "Sweeping 4–12 stage optical all-pass phaser", .colour = "#c084fc",
     .controls = kPhaserControls, .kind = 11, .stage = 2, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_phaser_module>, .host = {.unit = 12, .first_block = 5, .later_block = 9, .since_format = 7}},
    {.key = "tremolo", .name = "Amp Tremolo",
     .description = "Optical, sine & square chop stereo tremolo", .colour = "#f472b6",
     .controls = kTremoloControls, .kind = 12, .stage = 2, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_tremolo_module>, .host = {.unit = 13, .first_block = 4}},
    {.key = "delay", .name = "Stereo Delay",
     .description = "Digital, warm tape, ping-pong & slapback repeats", .colour = "#38bdf8",
     .controls = kDelayControls, .kind = 13, .stage = 3, .default_enabled = false, .in_default_chain = true,
     .make = by_rate<make_delay_module>, .host = {.unit = 14, .first_block = 6, .later_block = 1}},
    {.key = "reverb", .name = "Studio Reverb",
     .description = "Room, plate, hall & crystalline shimmer with Freeze", .colour = "#818cf8",
     .controls = kReverbControls, .kind = 14, .stage = 3, .default_enabled = true, .in_default_chain = true,
     .make = by_rate<make_reverb_module>, .host = {.unit = 15, .first_block = 7, .later_block = 2}},
    {.key = "limiter", .name = "Peak Guard",
     .description = "Sample-peak ceiling & output polish", .colour = "#34d399",
     .controls = kLimiterControls, .kind = 15, .stage = 3, .default_enabled = true, .in_default_chain = true,
     .make = by_rate<make_limiter_module>, .host = {.unit = 16, .first_block = 4}},
    {.key = "dynamic-eq", .name = "Dynamic EQ",
     .description = "Level-sensitive resonance shaping", .colour = "#2dd4bf",
     .controls = kDynamicEqControls, .kind = 16, .stage = 0, .default_enabled = false, .placed_after = ModuleKind::Eq,
     .make = by_rate<make_dynamic_eq_module>, .graph_node = fx::NodeKindId::DynamicEq,
     .host = {.unit = 18, .later_block = 6, .since_format = 4}},
    {.key = "expander", .name = "Stereo Expander",
     .description = "Reduces low-level noise and bleed", .colour = "#38bdf8",
     .controls = kExpanderControls, .kind = 17, .stage = 0, .default_enabled = false, .placed_after = ModuleKind::Gate,
     .make = by_rate<make_expander_module>, .graph_node = fx::NodeKindId::Expander,
     .host = {.unit = 19, .later_block = 7, .since_format = 5}},
    {.key = "rotary", .name = "Rotary Speaker",
     .description = "Stereo mics capture a rotating horn and drum", .colour = "#5eead4",
     .controls = kRotaryControls, .kind = 18, .stage = 2, .default_enabled = false, .placed_after = ModuleKind::Tremolo,
     .make = by_rate<make_rotary_module>, .graph_node = fx::NodeKindId::RotarySpeaker,
     .host = {.unit = 20, .later_block = 8, .since_format = 6}},
    {.key = "pattern-delay", .name = "Pattern Delay",
     .description = "Eight editable stereo taps with tempo sync", .colour = "#38bdf8",
     .controls = kPatternDelayControls, .kind = 19, .stage = 3, .default_enabled = false, .placed_after = ModuleKind::Delay,
     .make = by_rate<make_pattern_delay_module>, .graph_node = fx::NodeKindId::PatternDelay,
     .host = {.unit = 21, .later_block = 10, .since_format = 8}},
    {.key = "harmonic-tremolo", .name = "Harmonic Tremolo",
     .description = "Alternating bass and treble", .colour = "#f0b57b",
     .controls = kHarmonicTremoloControls, .kind = 20, .stage = 2, .default_enabled = false, .placed_after = ModuleKind::Tremolo,
     .make = by_rate<make_harmonic_tremolo_module>, .graph_node = fx::NodeKindId::HarmonicTremolo,
     .host = {.unit = 22, .later_block = 11, .since_format = 9}},
};

// A row per kind, in kind order, up to the highest number.
constexpr bool rows_cover_kinds_in_order() {
    // Runs over the rows that exist, so a missing row cannot cause a read past the end; the
    // comparison of the counts is left to the last line.
    for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
        // Catches swapped rows, a row inserted in the middle and a repeated number alike. With the
        // gate and compressor rows exchanged, row 0 would hold kind 1 and the check would fail at
        // once.
        if (kCatalogue[i].kind != i) return false;
    }
    // The numbers start at 0, so the count is one more than the highest: 21 rows for kind 20.
    // Adding a row without moving last_module_kind, or moving it without adding a row, makes the
    // two sides differ.
    return std::size(kCatalogue) == static_cast<std::size_t>(last_module_kind) + 1;
}
// Taking a row by its kind number, with no search, is right only as long as this holds.
static_assert(rows_cover_kinds_in_order(), "one catalogue row per ModuleKind, in kind order");

// Walks the rows once in order and returns at the first broken rule, so a failed build does not
// tell which row is at fault. It compares each row with its own control list and node; the only
// thing carried from row to row is whether the default chain has ended.
constexpr bool rows_are_whole() {
    // Goes from false to true once and is not set back, which is what makes a second run of
    // default-chain rows detectable.
    bool default_chain_ends = false;
    // Whether each row has its factory is a test's: the sanitizer builds cannot compare a
    // function's address with null in a constant expression.
    for (const auto& row : kCatalogue) {
        // The default chain is the first kinds; each of them lists its first controls
        // in the first id block, and a later kind lists all of its own in a later block.
        if (row.in_default_chain && default_chain_ends) return false;
        // Set after the test above, so the first row outside the chain passes. Here that is the
        // dynamic EQ in row 16; a default-chain row in 17 or later would then be rejected.
        if (!row.in_default_chain) default_chain_ends = true;
        // Ties the two facts together both ways: a default-chain kind must list at least one
        // control in the first block, and another kind must list none there.
        if (row.in_default_chain != (row.host.first_block > 0)) return false;
        // A first block cannot claim more controls than the row has. Equality is allowed and means
        // that all of them are in it, as with the amp's 10 of 10.
        if (row.host.first_block > row.controls.size()) return false;
        // True when some controls are left for a later block. The compressor has 7 of 18 in the
        // first one, so it is true; the gate has 6 of 6, so it is false; a kind outside the
        // default chain lists nothing in the first, so it is true.
        const bool has_later = !row.in_default_chain || row.host.first_block < row.controls.size();
        // Zero means no later block. A row with controls left over must name one, and a row with
        // none left must not, so a block number forgotten after adding a control to the gate would
        // stop the build.
        if (has_later != (row.host.later_block > 0)) return false;
        // Default-chain kinds get their place from their row order, so an anchor on one of them is
        // refused. The reverse is not demanded: a kind outside the chain passes without one.
        if (row.placed_after && row.in_default_chain) return false;
        // A graph-backed kind hands its controls to its node one for one.
        if (row.graph_node && fx::node_kind_info(*row.graph_node).parameter_count != row.controls.size()) return false;
    }
    // Reached only when no row broke a rule.
    return true;
}
// Checked wherever this header is included, so a wrong row is a build error and not something that
// shows up when the program runs.
static_assert(rows_are_whole(), "a catalogue row lacks its listing or node shape");
// Pins the end of the tap layout: tap H is number 7, and its pan is at 14 + 3 * 7 + 2 = 37. The
// check above compares only the number of controls with the node's, so this one notices when an
// insertion and a removal cancel out but move the last control. A shorter array would not compile
// either, as the index would be out of bounds in a constant expression.
static_assert(kPatternDelayControls[37].key == "h_pan");

}  // namespace tv::engine::catalogue_rows

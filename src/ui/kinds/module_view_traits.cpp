/*
 * Builds a constant table that tells the views how to lay out, label, draw and enable the controls
 * of each module kind. A row joins plain data with function pointers: a screen figure and, where a
 * kind needs them, a cell-width rule and an activity rule that reads live control values from a
 * ModuleState by key. The helpers and arrays stand before the table because its rows point at
 * them. Static assertions then check the row order and the keys used in texts and sections, and
 * the lookups at the end rely on that order when they index the table by kind.
 */
#include "ui/kinds/module_view_traits.hpp"

#include "ui/kinds/kind_controls.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/screens/screen_figures.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <array>
#include <iterator>

namespace tv::ui {

namespace {

using engine::ModuleKind;
using engine::ModuleKindInfo;
using engine::ModuleState;
using studio::OledScreen;
using namespace std::string_view_literals;

// Cell widths.

float clamp_floor(float v, float lo, float hi) {
    // A NaN would pass straight through std::clamp, because its comparisons are all false.
    // Positive infinity also gives lo here, not hi, so an unbounded width falls back to the
    // narrowest cell.
    if (!std::isfinite(v)) return lo;
    // Rounding down keeps cells on whole points and stops a row of them from outgrowing the width
    // they share. std::clamp needs lo to be no greater than hi, so keep that order when adding a
    // rule.
    return std::clamp(std::floor(v), lo, hi);
}
// Takes 124 points off the width and divides the rest by three. A width of 370 gives 246 / 3 = 82;
// widths under 340 stay at 72 and widths over 400 at 92.
float rule_a(float w) { return clamp_floor((w - 124.0f) / 3.0f, 72.0f, 92.0f); }
// Takes 12 points off and divides by four, so 350 gives 84.5, floored to 84. The limits of 72 and
// 92 are met at widths of 300 and 380.
float rule_b(float w) { return clamp_floor((w - 12.0f) * 0.25f, 72.0f, 92.0f); }

// An index past the controls gives an empty key, which equals none of the keys the width rules
// compare against, so such a grid gets the rule's fallback width instead of reading out of bounds.
std::string_view key_at(const ModuleKindInfo& info, std::size_t first) {
    return first < info.controls.size() ? info.controls[first].key : std::string_view{};
}

// Tells the grids apart by index, not by key. The phaser's row has five primary controls and lead
// index 5, so indices 0 to 4 get the default cell and the lead and later grids get 128. Moving
// controls in the kind means changing this 5 and the row's two numbers together.
float phaser_cells(const ModuleKindInfo&, std::size_t first, float) { return first < 5 ? default_cell_width : 128.0f; }
// The grid that starts at "rms_mix" is the Sidechain section of dynamic_eq_sidechain, and it alone
// shrinks with the width. If that range gets another first key, this comparison has to follow.
float dynamic_eq_cells(const ModuleKindInfo& info, std::size_t first, float w) {
    return key_at(info, first) == "rms_mix" ? rule_a(w) : 92.0f;
}
// Each grid is recognised by its first control, so these keys mirror the range starts in
// expander_timing and expander_sidechain. A grid that starts elsewhere, such as the one at "mix",
// keeps a fixed 92.
float expander_cells(const ModuleKindInfo& info, std::size_t first, float w) {
    const std::string_view key = key_at(info, first);
    if (key == "key_hp" || key == "peak_decay") return rule_a(w);
    if (key == "threshold" || key == "hysteresis") return rule_b(w);
    return 92.0f;
}
// The two motor sections start at "horn_slow" and "drum_slow" and share the four-part rule. The
// cabinet section's two grids start at other keys and stay at 92.
float rotary_cells(const ModuleKindInfo& info, std::size_t first, float w) {
    const std::string_view key = key_at(info, first);
    return (key == "horn_slow" || key == "drum_slow") ? rule_b(w) : 92.0f;
}
// Applies one rule to the whole kind, whatever control starts the grid. At a width of 300 the cell
// is 292 / 3 = 97.3, floored to 97; the cap of 112 is reached at 344.
float pattern_delay_cells(const ModuleKindInfo&, std::size_t, float w) {
    return clamp_floor((w - 8.0f) / 3.0f, 72.0f, 112.0f);
}
// The envelope section, which starts at "shape", divides by five and may shrink to 64. At a width
// of 400 it gets 384 / 5 = 76.8, floored to 76, while the other grids get 92 from rule_b.
float harmonic_tremolo_cells(const ModuleKindInfo& info, std::size_t first, float w) {
    return key_at(info, first) == "shape" ? clamp_floor((w - 16.0f) / 5.0f, 64.0f, 92.0f) : rule_b(w);
}

// Activity: a control off only where another control of the module makes it meaningless.

bool any_of(std::string_view key, std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}
// Pairs a kind's description with one module's state so the activity rules can ask for values by
// key alone. It holds references only, so it must not outlive the call that built it.
struct Controls {
    const ModuleKindInfo& info;
    const ModuleState& slot;
    std::optional<float> value(std::string_view k) const { return slot.get_param(info, k); }
    bool on(std::string_view k) const {
        const auto v = value(k);
        // A missing value counts as off, and so do zero and negative values. A rule written as
        // !on(...) therefore leaves its control active when the value can't be read.
        return v && *v > 0.0f;
    }
};

// Keys not named here fall through to true, so a control added to the kind is editable until a
// rule says otherwise. The other activity rules end the same way.
bool comp_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    if (key == "rms_time") return c.on("rms_mix");
    if (key == "stereo_link") return c.on("channels");
    return true;
}
bool dynamic_eq_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    if (key == "rms_time") return c.on("rms_mix");
    return true;
}
// "rms_mix" blends two detectors' settings: at 0 only "peak_decay" takes edits, at 1 only
// "rms_time", and at 0.4 both do.
bool expander_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    if (key == "rms_time") return c.on("rms_mix");
    if (key == "mix") return !c.on("listen");
    if (key == "peak_decay") {
        const auto mix = c.value("rms_mix");
        // Unlike the on() tests, this needs the value itself, since the control goes idle at the
        // top of the range. A missing mix makes the decay inactive.
        return mix && *mix < 1.0f;
    }
    return true;
}
bool chorus_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    // "rate" and "cycle" test the same switch in opposite senses, so exactly one of them takes
    // edits at a time.
    if (key == "rate") return !c.on("sync");
    if (key == "cycle") return c.on("sync");
    // Either amount at zero leaves no modulation to shape, so both must be above zero.
    if (any_of(key, {"wave", "phase", "drift"})) return c.on("depth") && c.on("excursion");
    return true;
}
bool phaser_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    const auto engine = c.value("engine");
    // The rules below apply only from an engine value of 0.5 up, the same threshold phaser_screen
    // uses to pick its figure. The negated comparison also catches NaN, so an unreadable engine
    // value leaves every control editable.
    if (!engine || !(*engine >= 0.5f)) return true;
    // Only the strength of "touch" matters here, so its sign is dropped. A missing value counts as
    // 0, which means no touch control.
    const float touch = std::fabs(c.value("touch").value_or(0.0f));
    // At a touch of 1 or -1 the sweep no longer depends on the rate. At 0.5 both "rate" and
    // "recovery" are active, at 0 only "rate", and at -1 only "recovery", given some depth and no
    // cycle. A cycle above zero replaces the free rate.
    if (key == "rate") return c.on("depth") && touch < 1.0f && !c.on("cycle");
    if (any_of(key, {"wave", "cycle", "phase"})) return c.on("depth") && touch < 1.0f;
    if (key == "recovery") return c.on("depth") && touch > 0.0f;
    if (any_of(key, {"polarity", "damping"})) return c.on("feedback");
    return true;
}
// The free time and the synced division exclude each other through "sync", so one of the two is
// always editable.
bool delay_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    if (key == "time") return !c.on("sync");
    if (key == "division") return c.on("sync");
    return true;
}
bool pattern_delay_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    // Here the division doubles as the sync switch: zero means free time, and any value above it
    // disables the base time. The inactive help in pattern_delay_texts tells the user how to get
    // it back.
    if (key == "base") return !c.on("division");
    // These four lie in the repeat path and have no effect without feedback.
    if (any_of(key, {"crossfeed", "loop_high", "source", "loop_low"})) return c.on("feedback");
    if (key == "duck_release") return c.on("duck_db");
    return true;
}
// As with the pattern delay, a division above zero takes over from the free rate. The two pick
// controls depend on "protect" being above zero.
bool harmonic_tremolo_active(const ModuleKindInfo& info, const ModuleState& slot, std::string_view key) {
    const Controls c{info, slot};
    if (key == "rate") return !c.on("harmonic_division");
    if (any_of(key, {"pick_floor", "recovery"})) return c.on("protect");
    return true;
}

// Screen figures in the row's shape.

template <void (*Figure)(const OledScreen&, const ModuleState&, const ScreenInputs&)>
void animated(const OledScreen& s, const ModuleState& m, std::uint32_t, const ScreenInputs& in) {
    // The figure is a template argument, so each instantiation is an ordinary function whose
    // address fits ScreenFigure and can stand in a constant table. The sample rate is dropped
    // because these figures take none.
    Figure(s, m, in);
}

void phaser_screen(const OledScreen& s, const ModuleState& m, std::uint32_t rate, const ScreenInputs& in) {
    constexpr ModuleKind k = ModuleKind::Phaser;
    // The classic figure gets the whole module and the screen inputs, while the studio figure gets
    // only three control values and the sample rate. Keep the 0.5 in step with phaser_active, or
    // the screen and the editable controls would disagree.
    if (value_of(m, kind_control(k, "engine")) >= 0.5f)
        studio_phaser_figure(s, value_of(m, kind_control(k, "center")), value_of(m, kind_control(k, "depth")),
                             value_of(m, kind_control(k, "offset")), rate);
    else classic_phaser_figure(s, m, in);
}
void dynamic_eq_screen(const OledScreen& s, const ModuleState& m, std::uint32_t rate, const ScreenInputs&) {
    dynamic_eq_figure(s, m, value_of(m, kind_control(ModuleKind::DynamicEq, "freq")), rate);
}
void expander_screen(const OledScreen& s, const ModuleState& m, std::uint32_t, const ScreenInputs&) {
    expander_figure(s, m, value_of(m, kind_control(ModuleKind::Expander, "range")));
}
void rotary_screen(const OledScreen& s, const ModuleState& m, std::uint32_t, const ScreenInputs&) {
    constexpr ModuleKind k = ModuleKind::Rotary;
    // Kept as a whole KindControl because it is used twice: its index finds the descriptor that
    // does the normalising, and value_of reads the current value through it.
    constexpr KindControl distance = kind_control(k, "mic_distance");
    // The dial places the microphone as the control's own normalised position.
    const float d = engine::module_kind_info(k).controls[distance.index].to_normalized(value_of(m, distance));
    s.dial(d, value_of(m, kind_control(k, "mic_angle")), value_of(m, kind_control(k, "balance")));
}
void pattern_delay_screen(const OledScreen& s, const ModuleState& m, std::uint32_t, const ScreenInputs&) {
    pattern_delay_figure(s, m);
}
void harmonic_tremolo_screen(const OledScreen& s, const ModuleState& m, std::uint32_t, const ScreenInputs&) {
    harmonic_tremolo_figure(s, m);
}

// Detail pages.

constexpr ControlRange comp_sidechain[] = {{"key_hp"sv, "knee_scale"sv}};
// Starts at the key that ends the range before it, so the two sections cover the controls from
// "key_hp" to the end without a gap. The multi-section pages below chain their bounds in the same
// way, so move a shared key in both places.
constexpr ControlRange comp_envelope[] = {{"knee_scale"sv, ControlsEnd{}}};
// The sections hold spans over these arrays, not copies, so the arrays need static storage and
// must be declared first.
constexpr DetailSection comp_sections[] = {{"Sidechain", comp_sidechain}, {"Envelope & Stereo", comp_envelope}};

constexpr ControlRange chorus_timing[] = {{"voices"sv, "phase"sv}};
constexpr ControlRange chorus_modulation[] = {{"phase"sv, "lowcut"sv}};
constexpr ControlRange chorus_return[] = {{"lowcut"sv, ControlsEnd{}}};
constexpr DetailSection chorus_sections[] = {
    {"Voice Timing", chorus_timing}, {"Modulation", chorus_modulation}, {"Wet Return", chorus_return}};

constexpr ControlRange phaser_sweep[] = {{"center"sv, "touch"sv}};
constexpr ControlRange phaser_touch[] = {{"touch"sv, "polarity"sv}};
constexpr ControlRange phaser_feedback[] = {{"polarity"sv, ControlsEnd{}}};
constexpr DetailSection phaser_sections[] = {
    {"Sweep Shaping", phaser_sweep}, {"Touch & Stereo", phaser_touch}, {"Feedback & Output", phaser_feedback}};

// A single range that runs to ControlsEnd picks up any control later added at the end of the kind,
// with no change here.
constexpr ControlRange delay_shaping[] = {{"offset"sv, ControlsEnd{}}};
constexpr DetailSection delay_sections[] = {{"Echo Shaping", delay_shaping}};

constexpr ControlRange reverb_shaping[] = {{"diffusion"sv, ControlsEnd{}}};
constexpr DetailSection reverb_sections[] = {{"Tail Shaping", reverb_shaping}};

constexpr ControlRange dynamic_eq_response[] = {{"threshold"sv, "rms_mix"sv}};
constexpr ControlRange dynamic_eq_sidechain[] = {{"rms_mix"sv, ControlsEnd{}}};
constexpr DetailSection dynamic_eq_sections[] = {{"Dynamic Response", dynamic_eq_response},
                                                 {"Sidechain", dynamic_eq_sidechain}};

constexpr ControlRange expander_timing[] = {{"hysteresis"sv, "peak_decay"sv}};
// Two ranges give this section two grids. Their first keys, "peak_decay" and "key_hp", are also
// what expander_cells looks for when it sizes the cells.
constexpr ControlRange expander_sidechain[] = {{"peak_decay"sv, "key_hp"sv}, {"key_hp"sv, "mix"sv}};
constexpr ControlRange expander_mix[] = {{"mix"sv, ControlsEnd{}}};
constexpr DetailSection expander_sections[] = {{"Timing", expander_timing},
                                               {"Sidechain", expander_sidechain, "Sidechain monitor on"},
                                               {"Parallel Mix", expander_mix}};

constexpr ControlRange rotary_horn[] = {{"horn_slow"sv, "drum_slow"sv}};
constexpr ControlRange rotary_drum[] = {{"drum_slow"sv, "crossover"sv}};
// Split at "directivity" so the cabinet controls form two grids under one title. Neither first key
// is named in rotary_cells, so both use its fixed width.
constexpr ControlRange rotary_cabinet[] = {{"crossover"sv, "directivity"sv}, {"directivity"sv, ControlsEnd{}}};
constexpr DetailSection rotary_sections[] = {
    {"Horn Motor", rotary_horn}, {"Drum Motor", rotary_drum}, {"Microphones & Cabinet", rotary_cabinet}};

constexpr ControlRange harmonic_envelope[] = {{"shape"sv, "crossover"sv}};
constexpr ControlRange harmonic_balance[] = {{"crossover"sv, "protect"sv}};
constexpr ControlRange harmonic_pick[] = {{"protect"sv, ControlsEnd{}}};
constexpr DetailSection harmonic_tremolo_sections[] = {
    {"Envelope & Stereo", harmonic_envelope}, {"Band Balance", harmonic_balance}, {"Pick Dynamics", harmonic_pick}};

// Control texts.

constexpr ControlText comp_texts[] = {
    {"key_hp", "Low Cut"},
    {"key_lp", "High Cut"},
    {"range", "GR Limit"},
    {"program", "Program", "Sustained gain reduction increases recovery time."},
    {"knee_scale", std::nullopt, "100% uses the standard knee. 0% makes it hard."},
};
// Gives the filter keys the same captions as comp_texts. Texts are looked up per kind, so each
// table must carry its own entries.
constexpr ControlText expander_texts[] = {{"key_hp", "Low Cut"}, {"key_lp", "High Cut"}};
// A label of nullopt keeps the control's regular label and adds only the help text.
constexpr ControlText chorus_texts[] = {
    {"base", std::nullopt, "Base delay is the shortest delay among the voices."},
    {"lowcut", std::nullopt, "A cutoff of 0 Hz bypasses this wet filter."},
    {"highcut", std::nullopt, "A cutoff of 0 Hz bypasses this wet filter."},
    {"excursion", std::nullopt, "Depth scales the full delay excursion set here."},
};
constexpr ControlText phaser_texts[] = {
    {"bass", std::nullopt, "Keeps low frequencies in the dry signal steady."},
    {"touch", std::nullopt, "Positive follows the input level upward. Negative reverses that sweep."},
    {"offset", std::nullopt, "Offsets the two sweep centers in semitones."},
};
constexpr ControlText delay_texts[] = {
    {"offset", std::nullopt, "Negative delays the left repeat. Positive delays the right."},
};

// The pattern delay's eight taps repeat one time, level and pan caption each.
constexpr std::size_t first_tap_control = pattern_taps[0].time.index;
// Read from the kind's own description, so the text array below grows with the tap controls
// without a hand-kept count.
constexpr std::size_t pattern_delay_control_count =
    engine::module_kind_info(ModuleKind::PatternDelay).controls.size();
// Run once at compile time to fill an array of three fixed entries plus one per tap control. If
// the taps began at index 10, control 14 would land in out[7] and take label (14 - 10) % 3 = 1,
// "Tap Level". This relies on every control from the first tap on being ordered time, level, pan.
// Another fixed entry means raising the 3 in both the array size and the out[3 + ...] offset.
constexpr auto pattern_delay_texts = [] {
    constexpr std::string_view tap_labels[] = {"Time Factor", "Tap Level", "Tap Pan"};
    const auto controls = engine::module_kind_info(ModuleKind::PatternDelay).controls;
    std::array<ControlText, 3 + pattern_delay_control_count - first_tap_control> out{};
    out[0] = {"base", std::nullopt, std::nullopt, "Choose Free time to edit the base time in milliseconds."};
    out[1] = {"duck_release", std::nullopt, "Time for the echoes to recover as the input fades.",
              "Raise ducking depth to hear the wet return recover."};
    out[2] = {"source", std::nullopt, "The chosen tap sets the feedback interval even at zero tap level."};
    for (std::size_t i = first_tap_control; i < controls.size(); ++i)
        out[3 + i - first_tap_control] = {controls[i].key, tap_labels[(i - first_tap_control) % 3]};
    return out;
}();

using kit::Color;

// One row per kind, in kind order.
constexpr ModuleViewTraits rows[] = {
    {.kind = ModuleKind::Gate, .icon = kit::icons::shield, .screen_accent = Color::hex(0x7DD3FC), .figure = animated<gate_figure>},
    {.kind = ModuleKind::Comp, .icon = kit::icons::gauge, .screen_accent = Color::hex(0xFDE047), .figure = animated<compressor_figure>,
     .primary_controls = 7, .control_texts = comp_texts, .detail = {.sections = comp_sections}, .activity = comp_active},
    {.kind = ModuleKind::Pitch, .icon = kit::icons::tuning_fork, .screen_accent = Color::hex(0xC4B5FD), .figure = animated<pitch_figure>},
    {.kind = ModuleKind::Boost, .icon = kit::icons::flame, .screen_accent = Color::hex(0xFDE047), .figure = animated<boost_figure>},
    {.kind = ModuleKind::Drive, .icon = kit::icons::flame, .screen_accent = Color::hex(0xFDBA74), .figure = animated<drive_figure>},
    {.kind = ModuleKind::Amp, .icon = kit::icons::flame, .screen_accent = Color::hex(0xFBBF24), .figure = animated<amp_figure>},
    {.kind = ModuleKind::Capture, .icon = kit::icons::chip, .screen_accent = Color::hex(0xF0ABFC),
     .figure = animated<capture_figure>},
    {.kind = ModuleKind::Eq, .icon = kit::icons::levels, .screen_accent = Color::hex(0x38BDF8), .figure = animated<equaliser_figure>},
    {.kind = ModuleKind::Cab, .icon = kit::icons::loudspeaker_cabinet, .screen_accent = Color::hex(0xFDE047), .figure = animated<cabinet_figure>,
     .impulse_loader = true},
    {.kind = ModuleKind::Exciter, .icon = kit::icons::sparkles, .screen_accent = Color::hex(0xA5F3FC),
     .figure = animated<exciter_figure>},
    {.kind = ModuleKind::Chorus, .icon = kit::icons::sparkles, .screen_accent = Color::hex(0x34D399), .figure = animated<chorus_figure>,
     .primary_controls = 5, .control_texts = chorus_texts,
     .detail = {.lead = 5, .sections_need_studio_engine = true, .sections = chorus_sections},
     .activity = chorus_active},
    {.kind = ModuleKind::Phaser, .icon = kit::icons::sparkles, .screen_accent = Color::hex(0xF472B6), .figure = phaser_screen,
     .caption = ScreenCaption{"Sweep center range for left and right", true}, .primary_controls = 5,
     .cell_width = phaser_cells, .control_texts = phaser_texts,
     .detail = {.lead = 5, .sections_need_studio_engine = true, .sections = phaser_sections},
     .activity = phaser_active},
    {.kind = ModuleKind::Tremolo, .icon = kit::icons::pulse_line, .screen_accent = Color::hex(0xFDBA74), .figure = animated<tremolo_figure>},
    {.kind = ModuleKind::Delay, .icon = kit::icons::clock, .screen_accent = Color::hex(0x818CF8), .figure = animated<delay_figure>,
     .primary_controls = 6, .control_texts = delay_texts, .detail = {.sections = delay_sections},
     .activity = delay_active},
    {.kind = ModuleKind::Reverb, .icon = kit::icons::cloud, .screen_accent = Color::hex(0x38BDF8), .figure = animated<reverb_figure>,
     .primary_controls = 7, .detail = {.sections = reverb_sections}},
    {.kind = ModuleKind::Limiter, .icon = kit::icons::gauge, .screen_accent = Color::hex(0xFB7185),
     .figure = animated<limiter_figure>},
    {.kind = ModuleKind::DynamicEq, .icon = kit::icons::levels, .screen_accent = Color::hex(0x60A5FA), .figure = dynamic_eq_screen,
     .caption = ScreenCaption{"Static and maximum dynamic EQ response"}, .primary_controls = 4,
     .side_by_side_width = 576.0f, .cell_width = dynamic_eq_cells, .wide_choices = true,
     .sidechain_note = SidechainNote::Always, .detail = {.sections = dynamic_eq_sections},
     .activity = dynamic_eq_active},
    {.kind = ModuleKind::Expander, .icon = kit::icons::gauge, .screen_accent = Color::hex(0xC4B5FD), .figure = expander_screen,
     .caption = ScreenCaption{"Opening and closing attenuation in dB against the sidechain level in dBFS."},
     .primary_controls = 4, .side_by_side_width = 576.0f, .cell_width = expander_cells, .wide_choices = true,
     .control_texts = expander_texts, .sidechain_note = SidechainNote::WhileShut, .detail = {.sections = expander_sections},
     .activity = expander_active},
    {.kind = ModuleKind::Rotary, .icon = kit::icons::loudspeaker_cabinet, .screen_accent = Color::hex(0x6EBEFC), .figure = rotary_screen,
     .caption = ScreenCaption{"Microphone placement around the cabinet"}, .primary_controls = 4,
     .cell_width = rotary_cells, .detail = {.sections = rotary_sections}},
    {.kind = ModuleKind::PatternDelay, .icon = kit::icons::clock, .screen_accent = Color::hex(0x5EEAD4),
     .figure = pattern_delay_screen, .caption = ScreenCaption{"Tap timing and stereo placement"},
     .primary_controls = 4, .side_by_side_width = 540.0f, .cell_width = pattern_delay_cells, .timing_chooser = true,
     .timing_help = "Synced taps follow host tempo when available and the rack tempo otherwise.",
     .control_texts = pattern_delay_texts,
     .detail = {.page = DetailPage::TapPattern}, .activity = pattern_delay_active},
    {.kind = ModuleKind::HarmonicTremolo, .icon = kit::icons::pulse_line, .screen_accent = Color::hex(0x78C7F0),
     .figure = harmonic_tremolo_screen, .caption = ScreenCaption{"Target gain of the bass and treble bands"},
     .screen_animates = false, .primary_controls = 4, .side_by_side_width = 576.0f,
     .cell_width = harmonic_tremolo_cells, .timing_chooser = true,
     .timing_help = "Uses host tempo when available and follows the playhead during playback.",
     .detail = {.lead = 4, .sections = harmonic_tremolo_sections}, .activity = harmonic_tremolo_active},
};

// Lets a kind's index be used directly as a row index. Adding a kind without a row stops the build
// here.
static_assert(std::size(rows) == engine::module_kind_count, "one view row per module kind");

constexpr bool has_key(const ModuleKindInfo& info, std::string_view key) {
    for (const engine::ControlDescriptor& c : info.controls)
        if (c.key == key) return true;
    return false;
}
// Only bounds given as keys are looked up. Numeric bounds and ControlsEnd count as known, so a
// numeric index gets no range check.
constexpr bool bound_known(const ModuleKindInfo& info, const ControlBound& b) {
    return !std::holds_alternative<std::string_view>(b) || has_key(info, std::get<std::string_view>(b));
}

// Runs at compile time over the whole table and turns a misplaced row or misspelled key into a
// build error. Keys spelled inside the width and activity functions are outside its reach, so
// renaming a control means updating those by hand.
constexpr bool rows_are_whole() {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Two swapped rows would still pass the count check, yet each kind would then show the
        // other's controls and figure.
        if (engine::kind_index(rows[i].kind) != i) return false;
        const ModuleKindInfo& info = engine::module_kind_info(rows[i].kind);
        // A number equal to the control count is allowed and puts all controls on the card body.
        // Rows that leave it unset skip the test.
        if (rows[i].primary_controls && *rows[i].primary_controls > info.controls.size()) return false;
        // Without this a text with an unknown key would simply never be found by control_text.
        for (const ControlText& t : rows[i].control_texts)
            if (!has_key(info, t.key)) return false;
        for (const DetailSection& section : rows[i].detail.sections)
            for (const ControlRange& r : section.ranges)
                if (!bound_known(info, r.first) || !bound_known(info, r.end)) return false;
    }
    return true;
}
static_assert(rows_are_whole(), "view rows in kind order, each with its figure and keys of its own kind");

}  // namespace

// The kind must have a row. The assert vanishes in builds with NDEBUG, where a number past the
// table would read out of bounds, so use find_module_view for kinds that may be out of range.
const ModuleViewTraits& module_view(ModuleKind kind) {
    assert(engine::kind_index(kind) < std::size(rows));
    return rows[engine::kind_index(kind)];
}

// Checks the index before use, so it suits numbers that may name no kind. The pointer leads into
// the static table and stays valid for the program's life; the caller must not free it.
const ModuleViewTraits* find_module_view(ModuleKind kind) {
    return engine::kind_index(kind) < std::size(rows) ? &rows[engine::kind_index(kind)] : nullptr;
}

// Searches in table order and returns the first match, so a duplicate key later in a kind's texts
// would be hidden. It goes through module_view and needs a kind that has a row.
const ControlText* control_text(ModuleKind kind, std::string_view key) {
    for (const ControlText& t : module_view(kind).control_texts)
        if (t.key == key) return &t;
    return nullptr;
}

}  // namespace tv::ui

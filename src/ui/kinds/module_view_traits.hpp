#pragma once

// What the views know of each module kind, one row per kind: the card body's controls and
// widths, the detail page's sections, when a control takes edits, and the screen's
// figure, colour and caption. Views ask the row instead of switching on the kind.

#include "engine/catalogue/module_kind.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/color.hpp"
#include "studio/oled_screen.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace tv::ui {

struct ScreenInputs;

inline constexpr float default_cell_width = 72.0f;

// The kind the views show as selected: with no module selected, the amp.
constexpr engine::ModuleKind selected_or_amp(std::optional<engine::ModuleKind> selected_module) {
    return selected_module.value_or(engine::ModuleKind::Amp);
}

// A bound of a control range: an index, the first control with a key, or the end of the
// kind's controls.
struct ControlsEnd {};
using ControlBound = std::variant<std::size_t, std::string_view, ControlsEnd>;
struct ControlRange {
    ControlBound first;
    ControlBound end;
};

// One collapsible section of a detail page; a second range is a second grid after a gap.
struct DetailSection {
    std::string_view title;
    std::span<const ControlRange> ranges;
    // The title while the module is on and its "listen" control is on, when it has one.
    std::optional<std::string_view> listening_title = std::nullopt;
};

enum class DetailPage : std::uint8_t { Sections, TapPattern };

// What stands below the card body: a lead control as its own grid, then the sections.
struct DetailLayout {
    DetailPage page = DetailPage::Sections;
    std::optional<std::size_t> lead = std::nullopt;
    bool sections_need_studio_engine = false;  // sections only while "engine" >= 0.5
    std::span<const DetailSection> sections = {};
};

// When "Sidechain monitor on" stands under the card header while "listen" is on.
enum class SidechainNote : std::uint8_t { Never, Always, WhileShut };

// The screen's help phrase (English), optionally only while the studio engine is chosen.
struct ScreenCaption {
    std::string_view text;
    bool studio_engine_only = false;
};

// A control's own words on one kind (English; the phrase catalog translates them when shown).
struct ControlText {
    std::string_view key;
    std::optional<std::string_view> label = std::nullopt;          // the knob's caption instead of the label
    std::optional<std::string_view> help = std::nullopt;           // hover text while it takes edits
    std::optional<std::string_view> inactive_help = std::nullopt;  // hover text while it does not
};

// A control's cell width for a grid whose first control is `first`, in `available` points.
using CellWidthRule = float (*)(const engine::ModuleKindInfo& info, std::size_t first, float available);
// Whether the control `key` of an enabled module takes edits.
using ActivityRule = bool (*)(const engine::ModuleKindInfo& info, const engine::ModuleState& slot,
                              std::string_view key);
using ScreenFigure = void (*)(const studio::OledScreen& screen, const engine::ModuleState& module,
                              std::uint32_t sample_rate, const ScreenInputs& inputs);

struct ModuleViewTraits {
    engine::ModuleKind kind;
    kit::KitIcon icon;           // in the Add FX list
    kit::Color screen_accent;    // the screen's second colour
    ScreenFigure figure;
    std::optional<ScreenCaption> caption = std::nullopt;
    bool screen_animates = true;  // a still screen draws the figure at rest
    std::optional<std::size_t> primary_controls = std::nullopt;  // on the card body; none: all
    float side_by_side_width = 440.0f;  // from this body width screen and controls stand side by side
    CellWidthRule cell_width = nullptr;  // none: 72
    bool wide_choices = false;     // choice cells in the grid are 112 wide
    bool timing_chooser = false;   // choice rows are the timing chooser; knobs go compact when narrow
    std::string_view timing_help = {};  // the chooser's hover text where the control has none of its own
    std::span<const ControlText> control_texts = {};
    bool impulse_loader = false;   // the header has the IR button and names a loaded IR file
    SidechainNote sidechain_note = SidechainNote::Never;
    DetailLayout detail{};
    ActivityRule activity = nullptr;  // none: every control of an enabled module
};

// The row of a kind.
const ModuleViewTraits& module_view(engine::ModuleKind kind);
// The row of a kind, none for a number past the rows.
const ModuleViewTraits* find_module_view(engine::ModuleKind kind);
// The kind's own words for a control, none when it has none.
const ControlText* control_text(engine::ModuleKind kind, std::string_view key);

}  // namespace tv::ui

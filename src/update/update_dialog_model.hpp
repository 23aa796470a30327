#pragma once

#include "update/update_controller.hpp"
#include "update/update_texts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::update {

// Kit tone numbers as the dialog uses them.
enum class UpdateTone : std::uint8_t { Info = 1, Success = 2, Warning = 3, Danger = 4 };

struct PhaseLook {
    UpdateTone tone;
    UpdateGlyph icon;  // in the modal's header
};

PhaseLook phase_look(const UpdatePhase& phase);

// Bytes as megabytes (10^6) with exactly one decimal, whatever the locale: 12345678 -> "12.3".
std::string megabytes_text(std::uint64_t bytes);

// The modal's width for a safe area: at most 420, at least min(safe, 180).
float update_modal_width(float safe_width);

// What the dialog draws for a phase, without a window.
struct PhaseBlock {
    enum class Kind { None, ProgressBar, UpToDateCard, AvailableCard, ReadyCard, Callout };
    Kind kind = Kind::None;
    std::string id;                  // progress bar or callout id
    std::string label;               // progress bar label or card title
    std::string detail;              // progress detail, release size, or the subtitle
    float value = 0.0f;              // progress value
    float height = 0.0f;             // progress bar height
    bool busy = false;               // progress without a fraction
    UpdateTone tone = UpdateTone::Info;
    std::string title;               // callout title
    std::string body;                // callout body
    std::vector<PhaseBlock> before;  // a callout drawn above the card (a failed installation)
    std::string from_version;        // "v" + running version (available card)
    std::string to_version;          // "v" + release version (available card)
    std::optional<UpdateEvent> reveal;  // the ready card's "Show downloaded installer"
};

PhaseBlock phase_block(const UpdatePhase& phase, const UpdateTexts& texts, std::string_view current_version);

struct FooterButton {
    std::string label;
    UpdateGlyph icon = UpdateGlyph::None;  // leading the label
    std::optional<UpdateEvent> event;  // none: the Close button
};

// The phase's action button (if it has one), then Close.
std::vector<FooterButton> footer_buttons(const UpdatePhase& phase, const UpdateTexts& texts, std::string close_label);

}  // namespace tv::update

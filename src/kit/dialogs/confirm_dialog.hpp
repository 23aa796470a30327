#pragma once

// Ready-made modal questions on the sheet: a confirmation (optionally asking to type a
// word first) and the unsaved-changes question. Each `show` runs once a frame while the
// dialog is open and returns its decision, 0 until the user decides.

#include "kit/dialogs/decision.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

class Context;
class Ui;

// 0 to 4 carry a tone; 5 to 8 are presets.
enum class ConfirmKind : std::uint8_t {
    Neutral = 0, Info = 1, Success = 2, Warning = 3, Danger = 4, Delete = 5, Replace = 6, Reset = 7, Clear = 8,
};
enum class ConfirmDecision : std::uint8_t { None = 0, Confirm = 1, Cancel = 2 };

struct ConfirmKindStyle {
    Tone tone = Tone::Neutral;
    std::string_view title;
    std::string_view confirm_label;
    KitIcon title_icon = icons::information;
    KitIcon message_icon = icons::tag;
};
ConfirmKindStyle confirm_kind_style(ConfirmKind kind, const DialogTexts& texts);

struct ConfirmDialog {
    std::optional<std::string_view> title;
    std::optional<std::string_view> message;
    std::optional<std::string_view> confirm_label;
    std::optional<std::string_view> cancel_label;
    std::optional<std::string_view> token;
    std::string_view body;
    Id id = root_id("zelko-confirm");
    ConfirmKind kind = ConfirmKind::Neutral;
    bool enter_cancels = false;

    // `dont_ask_again`, when given, is bound to a check box in the footer.
    ConfirmDecision show(Context& context, bool* dont_ask_again = nullptr) const;
};

struct TypedMatch {
    std::size_t matched = 0;
    std::size_t typed = 0;
    std::size_t total = 0;
    bool mismatch = false;
    bool complete = false;
    friend bool operator==(const TypedMatch&, const TypedMatch&) = default;
};
// Characters (Unicode scalar values) compared exactly: case, blanks and all.
TypedMatch typed_match(std::string_view token, std::string_view typed);

struct TypedConfirmField {
    Id field_id = root_id("zelko-confirm-field");
    bool complete = false;
    bool submitted = false;  // the field lost keyboard focus in this frame
};
TypedConfirmField typed_confirm_field(Ui& ui, const KitTheme& theme, Id dialog_id, Tone tone, const DialogTexts& texts,
                                      std::string_view token, std::string& typed);

enum class UnsavedDecision : std::uint8_t { None = 0, Save = 1, Discard = 2, KeepEditing = 3 };

struct UnsavedSubject {
    enum class Kind : std::uint8_t { Closing = 0, OpeningFile = 1, NewDocument = 2, Switching = 3, Custom = 4 };
    Kind kind = Kind::Closing;
    std::string_view name;   // the product (Closing) or the target (Switching)
    std::string_view title;  // Custom only
    std::string_view body;   // Custom only

    static UnsavedSubject closing(std::string_view product) { return {Kind::Closing, product, {}, {}}; }
    static UnsavedSubject switching(std::string_view target) { return {Kind::Switching, target, {}, {}}; }
    static UnsavedSubject custom(std::string_view title, std::string_view body) { return {Kind::Custom, {}, title, body}; }
};

struct UnsavedTexts {
    std::string title;
    std::string_view body;
    std::string_view primary;
    std::string_view discard;
    std::string_view keep;
};
UnsavedTexts unsaved_changes_texts(const DialogTexts& texts, const UnsavedSubject& subject, bool save_offered,
                                   bool save_as, std::optional<std::string_view> primary_label,
                                   std::optional<std::string_view> discard_label,
                                   std::optional<std::string_view> keep_label);

struct UnsavedChangesDialog {
    UnsavedSubject subject;
    Id id = root_id("zelko-unsaved");
    std::optional<std::string_view> detail;
    std::optional<std::string_view> second_detail;
    std::optional<std::string_view> primary_label;
    std::optional<std::string_view> discard_label;
    std::optional<std::string_view> keep_label;
    bool save_offered = true;
    bool save_as = false;
    bool busy = false;

    UnsavedDecision show(Context& context) const;
};

}  // namespace tv::kit

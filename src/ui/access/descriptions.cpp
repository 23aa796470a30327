/*
 * Turns each control's state into a `WidgetInfo` and hands it to the kit with the control's
 * response. The public helpers choose the widget kind, compose the label, and then go through
 * `info` and `emit`, so a new control needs only its own wording. Fader and toggle labels, timing
 * choices and module card patterns are looked up in the studio catalog in the active language. Rig
 * names, chip and button texts, help texts and knob captions are used exactly as the caller passes
 * them. Nothing is stored here between calls.
 */
#include "ui/access/descriptions.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"

namespace tv::ui {

namespace {

using kit::WidgetInfo;
using kit::WidgetKind;

// An empty `selected` is not the same as false: a remove button leaves it empty, while an unchosen
// chip passes false. Sliders must pass `std::nullopt` before their value, because a double in the
// fourth place would convert to a bool without an error.
WidgetInfo info(WidgetKind kind, bool enabled, std::string label, std::optional<bool> selected = std::nullopt,
                std::optional<double> value = std::nullopt) {
    WidgetInfo out;
    out.kind = kind;
    out.enabled = enabled;
    out.label = std::move(label);
    out.selected = selected;
    out.value = value;
    return out;
}

// The callback refers to `description` and copies it when invoked. The label is therefore built
// before this call, whether or not the kit asks for it.
void emit(kit::Context& context, const kit::Response& response, const WidgetInfo& description) {
    kit::emit_widget_info(context, response, [&] { return description; });
}

// The text is its own lookup key, so callers pass the catalog's wording, such as "On", and not a
// translated one. The result is an owned string that `joined` can extend.
std::string phrase(const kit::Context& context, std::string_view text) {
    return std::string(kit::studio_text(context, text));
}

// The pattern is looked up before the name is filled in, so one catalog entry serves every module
// and a translation can place the name where its grammar needs it. With "Chorus", an untranslated
// "Reset {effect}" becomes "Reset Chorus". The name itself is not looked up here.
std::string effect_template(const kit::Context& context, std::string_view pattern, std::string_view effect) {
    const kit::TemplateArg args[] = {{"effect", effect}};
    return kit::format_message(kit::studio_text(context, pattern), args);
}

// Takes `a` by value so that a temporary from `phrase` is extended in place: "Gain" and "3 dB"
// give "Gain 3 dB".
std::string joined(std::string a, std::string_view b) {
    a += ' ';
    a += b;
    return a;
}

}  // namespace

// Tests only the prefix, so a plain "zh" and a code with a region or script after it both count.
// The language is read again on each call.
bool uses_chinese_text(const kit::Context& context) {
    return kit::language_code(kit::read_active_language(context)).starts_with("zh");
}

// Only the label is translated; `value_text` must arrive ready to read. The bare number travels
// separately in `value`.
void fader_description(kit::Context& context, const kit::Response& response, bool enabled, std::string_view label,
                       double value, std::string_view value_text) {
    emit(context, response, info(WidgetKind::Slider, enabled, joined(phrase(context, label), value_text), std::nullopt, value));
}

// The state is told twice, as a word at the end of the label and as `selected`.
void toggle_switch_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view label,
                               std::optional<std::pair<std::string_view, std::string_view>> options, bool on) {
    // The pair is ordered off, then on: with {"Slow", "Fast"} and `on` true the label ends in
    // "Fast". The chosen word still goes through the catalog below.
    const std::string_view option = options ? (on ? options->second : options->first) : (on ? "On" : "Off");
    emit(context, response,
         info(WidgetKind::Button, enabled, joined(phrase(context, label), phrase(context, option)), on));
}

void card_reset_description(kit::Context& context, const kit::Response& response, std::string_view effect) {
    emit(context, response, info(WidgetKind::Button, true, effect_template(context, "Reset {effect}", effect)));
}

void card_remove_description(kit::Context& context, const kit::Response& response, std::string_view effect) {
    emit(context, response, info(WidgetKind::Button, true, effect_template(context, "Remove {effect}", effect)));
}

// The wording names what a click will do, so an expanded card reads "collapse". `selected` stays
// empty.
void card_expand_description(kit::Context& context, const kit::Response& response, std::string_view effect,
                             bool expanded) {
    emit(context, response,
         info(WidgetKind::Button, true,
              effect_template(context, expanded ? "{effect} collapse" : "{effect} expand", effect)));
}

void module_chip_description(kit::Context& context, const kit::Response& response, std::string_view text,
                             bool selected) {
    emit(context, response, info(WidgetKind::Button, true, std::string(text), selected));
}

void about_logo_description(kit::Context& context, const kit::Response& response) {
    emit(context, response, info(WidgetKind::Other, true, std::string(about_logo_label)));
}

// Picks between two literals without using the catalog, so every language other than a Chinese one
// gets the English text.
void looper_record_description(kit::Context& context, const kit::Response& response, bool enabled) {
    emit(context, response,
         info(WidgetKind::Button, enabled,
              uses_chinese_text(context) ? "\u5faa\u73af\u5668\u5f55\u97f3\u6216\u53e0\u5f55" : "Looper Record or Overdub"));
}

void rig_row_description(kit::Context& context, const kit::Response& response, std::string_view rig_name,
                         bool selected) {
    emit(context, response, info(WidgetKind::Button, true, std::string(rig_name), selected));
}

void rig_delete_description(kit::Context& context, const kit::Response& response, std::string_view rig_name) {
    emit(context, response, info(WidgetKind::Button, true, "Delete " + std::string(rig_name)));
}

void effect_screen_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view help_text) {
    emit(context, response, info(WidgetKind::Other, enabled, std::string(help_text)));
}

// Unlike the fader, the label is used untranslated and carries no value text; the number is given
// only as `value`.
void drag_number_description(kit::Context& context, const kit::Response& response, bool enabled,
                             std::string_view label, double value) {
    emit(context, response, info(WidgetKind::Slider, enabled, std::string(label), std::nullopt, value));
}

void timing_choice_description(kit::Context& context, const kit::Response& response, bool enabled,
                               std::string_view choice) {
    emit(context, response, info(WidgetKind::ComboBox, enabled, phrase(context, choice)));
}

void option_chip_description(kit::Context& context, const kit::Response& response, bool enabled,
                             std::string_view text, bool chosen) {
    emit(context, response, info(WidgetKind::Button, enabled, std::string(text), chosen));
}

void push_button_description(kit::Context& context, const kit::Response& response, std::string_view text) {
    emit(context, response, info(WidgetKind::Button, true, std::string(text)));
}

// With the caption "Mix" and the text "40 %", the label is "Mix". With an empty caption the label
// becomes "40 %", so the knob is not left unnamed.
void knob_description(kit::Context& context, const kit::Response& response, bool enabled, std::string_view caption,
                      double value, std::string_view value_text) {
    WidgetInfo out = info(WidgetKind::Slider, enabled, std::string(caption.empty() ? value_text : caption),
                          std::nullopt, value);
    // Set even when the caption is present, because the label then says nothing about the value.
    // `info` has no parameter for it.
    out.current_text = std::string(value_text);
    emit(context, response, out);
}

}  // namespace tv::ui

/*
 * Builds the accessibility descriptions of the toolkit's widgets and passes them to
 * emit_widget_info, which sends an output event or fills the widget's existing node. The emitters
 * hand over a callback rather than a finished description, so strings are copied only when one is
 * needed. Those that take a Ui use its enabled state; those that take a Context get the state from
 * the caller or report enabled. text_field_widget_info stands apart and edits the editor's node
 * directly.
 */
#include "kit/access/widget_info.hpp"

#include "kit/context.hpp"

#include <cmath>

namespace tv::kit {

namespace {

// Gives the description its own string; an absent text stays distinct from an empty one.
std::optional<std::string> copy(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Sets kind, state and label only; a caller adds the selection where its widget has one, and other
// fields keep their defaults.
WidgetInfo plain(WidgetKind kind, bool enabled, std::string_view label) {
    WidgetInfo info;
    info.kind = kind;
    info.enabled = enabled;
    info.label = std::string(label);
    return info;
}

void emit_plain(Context& context, const Response& response, WidgetKind kind, bool enabled, std::string_view label) {
    emit_widget_info(context, response, [&] { return plain(kind, enabled, label); });
}

}  // namespace

WidgetInfo toggle_widget_info(WidgetKind kind, bool enabled, std::string_view label, bool selected) {
    WidgetInfo info = plain(kind, enabled, label);
    // False leaves the field at its default, unlike a checkbox, which reports false as well.
    if (selected) info.selected = true;
    return info;
}

// Sets no label; search_field_widget_info adds one to the result.
WidgetInfo text_widget_info(bool enabled, std::optional<std::string_view> previous_text,
                            std::optional<std::string_view> current_text, std::optional<std::string_view> hint) {
    WidgetInfo info;
    info.kind = WidgetKind::TextInput;
    info.enabled = enabled;
    info.previous_text = copy(previous_text);
    info.current_text = copy(current_text);
    info.hint = copy(hint);
    return info;
}

void button_widget_info(const Ui& ui, const Response& response, std::string_view label, bool selected) {
    emit_widget_info(ui.context(), response,
                     [&] { return toggle_widget_info(WidgetKind::Button, ui.enabled(), label, selected); });
}

void icon_button_widget_info_emit(const Ui& ui, const Response& response, std::string_view label, bool selected) {
    emit_widget_info(ui.context(), response,
                     [&] { return toggle_widget_info(WidgetKind::Button, ui.enabled(), label, selected); });
}

void password_field_widget_info(const Ui& ui, const Response& response, std::string_view label) {
    emit_plain(ui.context(), response, WidgetKind::Button, ui.enabled(), label);
}

void search_clear_widget_info(const Ui& ui, const Response& response, std::string_view label) {
    emit_plain(ui.context(), response, WidgetKind::Button, ui.enabled(), label);
}

void chip_remove_widget_info(const Ui& ui, const Response& response, std::string_view label) {
    emit_plain(ui.context(), response, WidgetKind::Button, ui.enabled(), label);
}

// Has no Ui to ask, so the control is reported as enabled.
void window_control_widget_info(Context& context, const Response& response, std::string_view label) {
    emit_plain(context, response, WidgetKind::Button, true, label);
}

void menu_row_widget_info(const Ui& ui, const Response& response, std::string_view label,
                          std::optional<bool> checked) {
    emit_widget_info(ui.context(), response, [&] {
        WidgetInfo info = plain(WidgetKind::Button, ui.enabled(), label);
        // Passed on as it is: no value means a row without a check state, false means an unchecked
        // one.
        info.selected = checked;
        return info;
    });
}

void checkbox_widget_info_emit(const Ui& ui, const Response& response, std::string_view label, bool value) {
    emit_widget_info(ui.context(), response, [&] {
        WidgetInfo info = plain(WidgetKind::Checkbox, ui.enabled(), label);
        // Written for false too, so an unchecked box is told apart from a widget with no selection
        // state.
        info.selected = value;
        return info;
    });
}

void segmented_control_widget_info(const Ui& ui, const Response& response, std::string_view label,
                                   bool segment_enabled, bool chosen) {
    emit_widget_info(ui.context(), response, [&] {
        // A segment counts as enabled only when both the surrounding Ui and the segment itself
        // are.
        WidgetInfo info = plain(WidgetKind::RadioButton, ui.enabled() && segment_enabled, label);
        info.selected = chosen;
        return info;
    });
}

void chip_widget_info(const Ui& ui, const Response& response, std::string_view label, bool read_only,
                      bool selected) {
    emit_widget_info(ui.context(), response, [&] {
        // A read-only chip is described as a label and its selected argument is ignored; otherwise
        // both true and false are reported.
        WidgetInfo info = plain(read_only ? WidgetKind::Label : WidgetKind::SelectableItem, ui.enabled(), label);
        if (!read_only) info.selected = selected;
        return info;
    });
}

void select_option_widget_info_emit(Context& context, const Response& response, std::string_view text,
                                    bool option_enabled, bool current) {
    emit_widget_info(context, response, [&] {
        WidgetInfo info = plain(WidgetKind::SelectableItem, option_enabled, text);
        info.selected = current;
        return info;
    });
}

void select_box_widget_info(const Ui& ui, const Response& response, std::string_view shown_text) {
    emit_plain(ui.context(), response, WidgetKind::ComboBox, ui.enabled(), shown_text);
}

void search_field_widget_info(Context& context, const Response& response, std::optional<std::string_view> label,
                              std::string_view placeholder, bool field_enabled, std::string_view previous_query,
                              std::string_view query) {
    emit_widget_info(context, response, [&] {
        WidgetInfo info = text_widget_info(field_enabled, previous_query, query, placeholder);
        // A label that is present but empty is kept; only an absent one gives way to the
        // placeholder, which then serves as both hint and label.
        info.label = std::string(label.value_or(placeholder));
        return info;
    });
}

void link_widget_info(const Ui& ui, const Response& response, std::string_view title) {
    emit_plain(ui.context(), response, WidgetKind::Link, ui.enabled(), title);
}

void label_widget_info(const Ui& ui, const Response& response, std::string_view text) {
    emit_plain(ui.context(), response, WidgetKind::Label, ui.enabled(), text);
}

void metric_strip_widget_info(Context& context, const Response& response, std::string_view main_text) {
    emit_plain(context, response, WidgetKind::Label, true, main_text);
}

void progress_bar_widget_info(Context& context, const Response& response, std::optional<std::string_view> label,
                              float progress, bool busy) {
    emit_widget_info(context, response, [&] {
        WidgetInfo info;
        info.kind = WidgetKind::ProgressIndicator;
        info.enabled = true;
        // Copied as an optional, so a bar without a label has none instead of an empty one.
        info.label = copy(label);
        // A busy bar reports no value. Otherwise the fraction becomes a whole percentage, 0.424
        // giving 42, and NaN or infinity counts as 0.
        if (!busy) {
            const double p = std::isfinite(progress) ? progress : 0.0;
            info.value = std::round(p * 100.0);
        }
        return info;
    });
}

void text_field_widget_info(Context& context, Id editor, std::optional<std::string_view> label,
                            std::optional<std::string_view> hint, const FieldValidation& validation) {
    context.edit_access_node(editor, [&](AccessNode& node) {
        node.label = copy(label ? label : hint);
        // Cleared first, so a field that is now None or Valid drops the message and mark of an
        // earlier frame.
        node.description.reset();
        node.invalid = false;
        switch (validation.kind) {
            case FieldValidation::Kind::Error:
                node.invalid = true;
                // An empty message leaves the description unset, but the field still counts as
                // invalid.
                if (!validation.message.empty()) node.description = validation.message;
                break;
            // A warning shows in the description without marking the field invalid.
            case FieldValidation::Kind::Warning:
                if (!validation.message.empty()) node.description = validation.message;
                break;
            default: break;
        }
    });
}

}  // namespace tv::kit

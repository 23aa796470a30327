#pragma once

#include "kit/access_tree.hpp"
#include "kit/response.hpp"
#include "kit/ui.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

class Context;

// A field's validation as its owner reports it.
struct FieldValidation {
    enum class Kind : std::uint8_t { None, Valid, Warning, Error };
    Kind kind = Kind::None;
    std::string message;
};

// The event rule every emitter shares: a click (pointer or keyboard), a double or
// triple click, focus gained or a value change becomes an output event; otherwise an
// existing node is filled. `describe` runs only on a path that needs the description.
template <typename Describe>
void emit_widget_info(Context& context, const Response& response, Describe&& describe) {
    AccessEventKind kind;
    if (response.activated()) kind = AccessEventKind::Clicked;
    else if (response.double_clicked) kind = AccessEventKind::DoubleClicked;
    else if (response.triple_clicked) kind = AccessEventKind::TripleClicked;
    else if (response.gained_focus) kind = AccessEventKind::FocusGained;
    else if (response.changed) kind = AccessEventKind::ValueChanged;
    else {
        context.edit_access_node(response.id, [&](AccessNode& node) { node.fill(describe()); });
        return;
    }
    context.push_access_event(AccessEvent{kind, response.id, describe()});
}

// A button-like description: selected is reported only when set.
WidgetInfo toggle_widget_info(WidgetKind kind, bool enabled, std::string_view label, bool selected);
WidgetInfo text_widget_info(bool enabled, std::optional<std::string_view> previous_text,
                            std::optional<std::string_view> current_text, std::optional<std::string_view> hint);

void button_widget_info(const Ui& ui, const Response& response, std::string_view label, bool selected);
void icon_button_widget_info_emit(const Ui& ui, const Response& response, std::string_view label, bool selected);
void password_field_widget_info(const Ui& ui, const Response& response, std::string_view label);
void search_clear_widget_info(const Ui& ui, const Response& response, std::string_view label);
void chip_remove_widget_info(const Ui& ui, const Response& response, std::string_view label);
void window_control_widget_info(Context& context, const Response& response, std::string_view label);
void menu_row_widget_info(const Ui& ui, const Response& response, std::string_view label,
                          std::optional<bool> checked);
void checkbox_widget_info_emit(const Ui& ui, const Response& response, std::string_view label, bool value);
void segmented_control_widget_info(const Ui& ui, const Response& response, std::string_view label,
                                   bool segment_enabled, bool chosen);
void chip_widget_info(const Ui& ui, const Response& response, std::string_view label, bool read_only,
                      bool selected);
void select_option_widget_info_emit(Context& context, const Response& response, std::string_view text,
                                    bool option_enabled, bool current);
void select_box_widget_info(const Ui& ui, const Response& response, std::string_view shown_text);
// The label falls back to the placeholder when the field has none.
void search_field_widget_info(Context& context, const Response& response, std::optional<std::string_view> label,
                              std::string_view placeholder, bool field_enabled, std::string_view previous_query,
                              std::string_view query);
void link_widget_info(const Ui& ui, const Response& response, std::string_view title);
void label_widget_info(const Ui& ui, const Response& response, std::string_view text);
void metric_strip_widget_info(Context& context, const Response& response, std::string_view main_text);
void progress_bar_widget_info(Context& context, const Response& response, std::optional<std::string_view> label,
                              float progress, bool busy);

// Written into the editor node of a text or search field every frame it is drawn,
// without the event rule. The label is the accessibility label, else the hint.
void text_field_widget_info(Context& context, Id editor, std::optional<std::string_view> label,
                            std::optional<std::string_view> hint, const FieldValidation& validation);

}  // namespace tv::kit

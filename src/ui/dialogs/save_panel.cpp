/*
 * Draws the modal panel in which the player names, saves or deletes the current rig.
 * show_save_panel runs the modal while its flag is set and fills it with a summary card, the name
 * row and, where they apply, a note about a factory name and a delete button. The draft name lives
 * in the UI state and is edited there in place, while saving, deleting and closing go out as
 * queued actions. The trimmed draft and the rig's bank together decide whether the button
 * overwrites or saves under a new name.
 */
#include "ui/dialogs/save_panel.hpp"

#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/dialogs/panel_card.hpp"
#include "ui/input/input_queries.hpp"
#include "ui/modals/shell_modals.hpp"
#include "ui/side/rig_summary.hpp"

#include <algorithm>
#include <array>

namespace tv::ui {

namespace {

namespace a = app::actions;

std::string_view pick(bool zh, std::string_view english, std::string_view chinese) { return zh ? chinese : english; }

// The result is a view into the argument, so that text must outlive it. For "  Lead " the first
// kept index is 2 and the last is 5, giving a length of 5 - 2 + 1 = 4.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched, whatever
// the locale.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Must be built from the same panel id and salt as the field in draw_rig_name_row, or the focus
// checks there would ask about another widget.
kit::Id rig_name_editor_id() { return kit::id_with_index(rig_name_panel_id, rig_name_field_salt).with("text"); }

std::optional<std::string> find_rig_entry_folded(std::span<const app::RigListEntry> entries, std::string_view draft) {
    const std::string_view wanted = trimmed(draft);
    if (wanted.empty()) return std::nullopt;
    for (const app::RigListEntry& entry : entries) {
        // Folding keeps the length, so unequal sizes cannot match. The size test also keeps
        // std::equal from reading past the end of the entry's name.
        if (entry.bank != app::rig_bank_factory || entry.name.size() != wanted.size()) continue;
        if (std::equal(wanted.begin(), wanted.end(), entry.name.begin(),
                       [](char x, char y) { return fold(x) == fold(y); }))
            return entry.name;
    }
    return std::nullopt;
}

std::optional<std::string> factory_name_note(std::span<const app::RigListEntry> entries, std::string_view draft,
                                             bool zh) {
    const std::optional<std::string> factory = find_rig_entry_folded(entries, draft);
    if (!factory) return std::nullopt;
    const std::array args{kit::TemplateArg{"name", *factory}};
    return kit::format_message(zh ? "“{name}”是原厂音色 — 您的保存将新建为我的音色，原厂音色保持只读。"
                                  : "{name} is a factory rig — your save is a second rig under Your Rigs, and the "
                                    "factory one stays read-only.",
                               args);
}

ModalTexts save_panel_texts(std::uint8_t bank, bool zh) {
    std::string_view subtitle;
    // Bank bytes other than factory and 2 share the default subtitle, but only the player's own
    // bank gets the title "Update rig".
    switch (bank) {
        case app::rig_bank_factory:
            subtitle = pick(zh, "Factory rig · read-only; enter a name for your copy", "原厂音色（只读）；请输入新名称保存副本");
            break;
        case 2: subtitle = pick(zh, "Not saved yet · name this rig and press Save rig", "尚未保存 · 命名后点击保存音色"); break;
        default:
            subtitle = pick(zh, "Your save · overwrite with Save or enter a new name",
                            "自定义音色 · 可直接覆盖保存或输入新名称另存");
    }
    return {bank == app::rig_bank_user ? pick(zh, "Update rig", "更新音色") : pick(zh, "Save rig", "保存音色"),
            pick(zh, "Cancel", "取消"), subtitle};
}

void draw_rig_name_row(kit::Ui& ui, const CurrentRig& rig, app::UiState& view, app::FrameActions& actions) {
    kit::Context& ctx = ui.context();
    const bool zh = uses_chinese_text(ctx);
    const float spacing = kit::item_spacing(ui).x;
    // With 500 available and a spacing of 8 the field gets 500 - 128 - 8 = 364; in a narrow panel
    // it stops shrinking at 160.
    const float field_w = std::max(kit::available_width(ui) - rig_name_button_room - spacing, rig_name_field_min);
    const kit::Id editor = rig_name_editor_id();
    // Read before the field is shown, because the field can give up focus while handling Enter;
    // the check further down compares before and after.
    const bool had_focus = ctx.has_focus(editor);

    kit::TagMap tags;
    tags.emplace("zelko-panel-id", rig_name_panel_id);
    kit::Ui field_region(ui, std::move(tags));
    kit::TextField field(rig_name_field_salt, view.rig_name_text);
    field.width = std::max(field_w, 64.0f);
    field.hint = pick(zh, "Name this rig…", "输入音色名称…");
    field.label = pick(zh, "Rig name", "音色名称");
    const kit::Response edited = field.show(field_region);

    if (ctx.has_focus(editor)) view.text_focus = true;
    // A one-time request: left set, it would pull the focus back to the field on every frame.
    if (view.focus_rig_name) {
        ctx.request_focus(editor);
        view.focus_rig_name = false;
    }
    // Queued ahead of a save, so text typed and confirmed in the same frame arrives in that order.
    if (edited.changed) app::queue_action(actions, a::EditRigName{view.rig_name_text});
    // Focus lost without Enter, as by a click elsewhere, does not save. Enter on a blank draft
    // does nothing either, whereas the button may then overwrite.
    if (had_focus && !ctx.has_focus(editor) && input_enter_pressed(ctx)) {
        const std::string_view name = trimmed(view.rig_name_text);
        if (!name.empty()) app::queue_action(actions, a::SaveRigAs{std::string(name)});
    }

    kit::same_line(ui, spacing);
    const std::string name = std::string(trimmed(view.rig_name_text));
    // A blank draft on the player's own rig "Lead" overwrites it; the draft "Lead 2" saves under
    // that name; a blank draft on a factory or unsaved rig leaves the button disabled.
    const bool overwrite = name.empty() && rig.bank == app::rig_bank_user;
    const bool enabled = !name.empty() || (overwrite && !rig.name.empty());
    kit::Button button;
    button.label = overwrite ? pick(zh, "Save", "保存") : pick(zh, "Save rig", "保存音色");
    button.variant = kit::ButtonVariant::Primary;
    kit::Ui button_region(ui, {});
    button_region.set_enabled(enabled);
    const kit::Response pressed = button.show(button_region, kit::id_from_pair(rig_name_panel_id, "save"));
    if (!enabled || !pressed.activated()) return;
    if (overwrite) app::queue_action(actions, a::SaveRig{});
    else app::queue_action(actions, a::SaveRigAs{name});
}

void draw_save_panel_body(kit::Ui& ui, const CurrentRig& rig, app::UiState& view, bool zh, float item_spacing,
                          app::FrameActions& actions) {
    // Replaces only the vertical spacing and keeps the horizontal one, which the name row uses in
    // its width sum.
    const kit::ItemSpacingScope spacing(ui, {kit::item_spacing(ui).x, item_spacing});
    const kit::KitTheme theme = kit::current_theme(ui);
    panel_card_frame(ui, [&](kit::Ui& card) {
        if (rig.rack) draw_rig_summary(card, rig.name, rig.edited, *rig.rack, zh);
    });
    kit::add_space(ui, save_panel_gap);
    draw_rig_name_row(ui, rig, view, actions);

    // Checked after the name row, so the note already reflects what was typed in this frame.
    if (const std::optional<std::string> note = factory_name_note(rig.entries, view.rig_name_text, zh)) {
        kit::add_space(ui, save_panel_gap);
        kit::label_show(ui, *note, kit::proportional_font(factory_note_size), theme.text_muted, kit::available_width(ui));
    }

    // Only the player's own rigs can be deleted from here, so anything meant for other banks has
    // to be drawn above this return.
    if (rig.bank != app::rig_bank_user) return;
    kit::add_space(ui, save_panel_delete_gap);
    kit::Button remove;
    remove.label = pick(zh, "Delete this rig", "删除当前音色");
    remove.leading_icon = kit::icons::trash_can;
    remove.status_dot = kit::Tone::Danger;
    remove.variant = kit::ButtonVariant::Ghost;
    if (remove.show(ui, kit::id_from_pair(rig_name_panel_id, "delete")).activated()) {
        // Closing is queued ahead of the delete request, so handling them in order shuts this
        // panel first. The name is copied into a string because rig.name is only a view.
        app::queue_action(actions, a::ShowSavePanel{false});
        app::queue_action(actions, a::RequestDeleteRig{std::string(rig.name)});
    }
}

void show_save_panel(kit::Context& context, const CurrentRig& rig, app::UiState& view, app::FrameActions& actions) {
    if (!view.save_panel_open) return;
    const bool zh = uses_chinese_text(context);
    const ModalTexts texts = save_panel_texts(rig.bank, zh);
    const kit::ModalFrame frame = kit::show_modal_dialog(save_panel_modal_spec(texts), context, [&](kit::Ui& body) {
        draw_save_panel_body(body, rig, view, zh, kit::item_spacing(body).y, actions);
    });
    // The open flag is not cleared here; the panel goes away once the queued action has been
    // handled.
    if (frame.closed) app::queue_action(actions, a::ShowSavePanel{false});
}

}  // namespace tv::ui

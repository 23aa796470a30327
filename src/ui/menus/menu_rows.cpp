/*
 * Fills the popups of the Rig, Edit, View and Help menus. Each function builds its rows in display
 * order with menu_row, shows them through menu_entry_clicked and queues an action for the row that
 * was activated. Rows carry no state between frames: check marks, enabled flags and the rig list
 * come in as arguments. The hosted editor and the desktop window share these functions but get
 * different sets of rows.
 */
#include "ui/menus/menu_rows.hpp"

#include "kit/controls/interact.hpp"
#include "kit/layout/cards.hpp"
#include "kit/ui.hpp"

#include <utility>

namespace tv::ui {

namespace {

namespace a = app::actions;

// command_key(Z) gives the undo hint and command_key(Z, true) the redo hint with Shift added.
// Nothing here ties a hint to the chords that handle_global_shortcuts acts on, so change both
// together.
kit::KeyShortcut command_key(kit::Key key, bool shift = false) {
    kit::Modifiers mods = kit::Modifiers::with_command();
    mods.shift = shift;
    return {mods, key};
}

void separator(kit::Ui& ui) { kit::paint_divider(ui); }

// The rows shared by both Edit menus, from "Toggle A/B Compare" to Bypass.
void slot_and_bypass_rows(kit::Ui& ui, bool chinese, bool bypass, bool bypass_hint, app::FrameActions& actions) {
    if (menu_entry_clicked(ui, menu_row(chinese, "Toggle A/B Compare", "切换 A/B 对比", compare_icon)))
        app::queue_action(actions, a::SwapSlots{});
    if (menu_entry_clicked(ui, menu_row(chinese, "Copy Active to Other Slot", "复制到另一槽位", copy_slot_icon)))
        app::queue_action(actions, a::CopyToOtherSlot{});
    if (menu_entry_clicked(ui, menu_row(chinese, "Reset Guitar Rig", "重置吉他音色链", reset_rig_icon)))
        app::queue_action(actions, a::ResetChain{});
    separator(ui);
    kit::MenuRow row = menu_row(chinese, "Bypass", "旁通", bypass_icon);
    // The mark shows the bypass value passed in for this frame. A click only queues a toggle, so
    // the mark follows once a later call passes the new value.
    row.checked = bypass;
    // Space is shown only where it works: handle_global_shortcuts returns early when hosted, and
    // the hosted menu passes false here.
    if (bypass_hint) row.shortcut = kit::KeyShortcut{kit::Modifiers::none(), kit::Key::Space};
    if (menu_entry_clicked(ui, row)) app::queue_action(actions, a::ToggleBypass{});
}

}  // namespace

kit::MenuRow menu_row(bool chinese, std::string_view english, std::string_view twin, kit::KitIcon icon) {
    kit::MenuRow row = kit::menu_label(chinese ? twin : english);
    row.icon = icon;
    return row;
}

bool menu_entry_clicked(kit::Ui& ui, const kit::MenuRow& row, bool enabled) {
    // The row gets a child region of its own, so that switching it off does not also disable the
    // rows drawn after it.
    kit::Ui region(ui, {});
    if (!enabled) region.set_enabled(false);
    const kit::Response response = row.show(region);
    // The flag is tested again, so a disabled row reports false whatever its response says.
    return enabled && response.activated();
}

// The order of the calls is the order on screen. Plug-in export and Quit appear only in the
// desktop window, the list of rigs only when hosted.
void menu_rig_items(kit::Ui& ui, bool hosted, const std::optional<std::string>& current_user_rig,
                    std::span<const app::RigListEntry> rig_entries, bool chinese, app::FrameActions& actions) {
    if (menu_entry_clicked(ui, menu_row(chinese, "Save rig…", "保存音色…", save_rig_icon)))
        app::queue_action(actions, a::BeginSave{});
    if (menu_entry_clicked(ui, menu_row(chinese, "Import preset…", "导入预设…", import_icon)))
        app::queue_action(actions, a::ImportRig{});
    if (menu_entry_clicked(ui, menu_row(chinese, "Export preset…", "导出预设…", export_icon)))
        app::queue_action(actions, a::ExportRig{});
    // The desktop program carries the plug-in's bundle and copies it into a VST3 folder.
    if (!hosted && menu_entry_clicked(ui, menu_row(chinese, "Export VST3 plug-in…", "导出 VST3 插件…", plugin_export_icon)))
        app::queue_action(actions, a::ExportPlugin{});
    kit::MenuRow remove = menu_row(chinese, "Delete this rig", "删除当前音色", delete_rig_icon);
    remove.destructive = true;
    // Without a current user rig the row stays in the menu but is disabled. The second test of the
    // optional guards the dereference in the queued action.
    if (menu_entry_clicked(ui, remove, current_user_rig.has_value()) && current_user_rig)
        app::queue_action(actions, a::RequestDeleteRig{*current_user_rig});
    separator(ui);
    if (menu_entry_clicked(ui, menu_row(chinese, "Load Cabinet IR (.wav)…", "加载箱体 IR (.wav)…", folder_icon)))
        app::queue_action(actions, a::LoadCabinetIr{});
    if (menu_entry_clicked(ui, menu_row(chinese, "Open preset folder", "打开预设目录", folder_icon)))
        app::queue_action(actions, a::OpenPresetFolder{});
    if (!hosted) {
        separator(ui);
        kit::MenuRow quit = menu_row(chinese, "Quit", "退出", quit_icon);
        quit.destructive = true;
        if (menu_entry_clicked(ui, quit)) app::queue_action(actions, a::Quit{});
        // The desktop menu ends with Quit; what follows is for the hosted editor alone.
        return;
    }
    // Leaving before the separator avoids a divider with nothing below it.
    if (rig_entries.empty()) return;
    separator(ui);
    const kit::Id list = kit::panel_id(ui).with("tv-menu-rigs");
    for (std::size_t i = 0; i < rig_entries.size(); ++i) {
        const app::RigListEntry& entry = rig_entries[i];
        // A user rig may share a factory rig's name: each row gets an id of its own.
        kit::TagMap tags;
        // The index is hashed in too, which separates even two entries with equal name and bank.
        // It also means that an entry's id changes when its position in the list does.
        tags.emplace("zelko-panel-id", kit::id_with_text(list, entry.name, entry.bank, i));
        kit::Ui row_region(ui, std::move(tags));
        kit::MenuRow row = kit::menu_label(entry.name);
        row.icon = entry.bank == app::rig_bank_user ? user_rig_icon : factory_rig_icon;
        // The whole entry is queued, not just the name, since a name alone may fit both a user and
        // a factory rig.
        if (menu_entry_clicked(row_region, row)) app::queue_action(actions, a::LoadRig{entry});
    }
}

void menu_edit_items(kit::Ui& ui, bool chinese, bool can_undo, bool can_redo, bool bypass, app::FrameActions& actions) {
    kit::MenuRow undo = menu_row(chinese, "Undo", "撤销", undo_icon);
    undo.shortcut = command_key(kit::Key::Z);
    if (menu_entry_clicked(ui, undo, can_undo)) app::queue_action(actions, a::Undo{});
    kit::MenuRow redo = menu_row(chinese, "Redo", "重做", redo_icon);
    redo.shortcut = command_key(kit::Key::Z, true);
    if (menu_entry_clicked(ui, redo, can_redo)) app::queue_action(actions, a::Redo{});
    separator(ui);
    slot_and_bypass_rows(ui, chinese, bypass, true, actions);
}

void menu_edit_items_alt(kit::Ui& ui, bool chinese, app::FrameActions& actions, bool bypass) {
    slot_and_bypass_rows(ui, chinese, bypass, false, actions);
}

// Both marks come from modules_tab, the frame's copy, while clicks write live_modules_tab. If the
// marks read the live value, a click on Rigs with Modules active would leave neither row checked
// for that frame: Rigs is already drawn unchecked when the value flips.
void menu_view_items(kit::Ui& ui, bool chinese, bool settings_open, bool modules_tab, bool& live_modules_tab,
                     app::FrameActions& actions) {
    kit::MenuRow rigs = menu_row(chinese, "Rigs", "音色", rigs_tab_icon);
    rigs.checked = !modules_tab;
    if (menu_entry_clicked(ui, rigs)) live_modules_tab = false;
    kit::MenuRow modules = menu_row(chinese, "Modules", "模块", modules_tab_icon);
    modules.checked = modules_tab;
    if (menu_entry_clicked(ui, modules)) live_modules_tab = true;
    kit::MenuRow settings = menu_row(chinese, "Settings…", "设置…", settings_icon);
    settings.checked = settings_open;
    settings.shortcut = command_key(kit::Key::Comma);
    // The row toggles: with the settings open it queues ShowSettings{false}. The keyboard shortcut
    // always queues true.
    if (menu_entry_clicked(ui, settings)) app::queue_action(actions, a::ShowSettings{!settings_open});
}

void menu_help_items(kit::Ui& ui, bool chinese, const UpdateMenuRow& update_row, app::FrameActions& actions) {
    // Calling an empty std::function would throw, hence the test.
    if (update_row) (void)update_row(ui);
    if (menu_entry_clicked(ui, menu_row(chinese, "About Tessarvolind", "关于 Tessarvolind", about_icon)))
        app::queue_action(actions, a::ShowAbout{true});
}

}  // namespace tv::ui

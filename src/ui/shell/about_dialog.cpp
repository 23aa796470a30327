/*
 * Builds and runs the about dialog one frame at a time. While the dialog is open,
 * show_about_dialog gathers the localised texts into an AboutRecord, passes it to
 * about_dialog_decision to present the sheet, and turns the code that comes back into a queued
 * action. The body drawing reports clicks as flags and the footer reports its button through a
 * captured variable; both are merged into one code after the sheet returns. The open flag is only
 * read here, so a close reaches the caller as an action.
 */
#include "ui/shell/about_dialog.hpp"

#include "engine/catalogue/module_kind.hpp"
#include "kit/controls/button.hpp"
#include "kit/context.hpp"
#include "kit/dialogs/decision.hpp"
#include "kit/dialogs/sheet.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

constexpr std::string_view tagline_phrase = "Guitar amp, cabinet IR and looper";
// about_record replaces {count} with engine::module_kind_count, so a translation must keep the
// placeholder for the number to appear.
constexpr std::string_view count_phrase = "{count} reorderable effects.";
constexpr std::string_view edition_desktop = "Standalone + VST3";
// Names a format that is not shipped; kept as the hosted edition's line all the same.
constexpr std::string_view edition_hosted = "VST3 / AU";
constexpr std::string_view folder_phrase = "Preset folder";
constexpr std::string_view paragraph_phrase =
    "The desktop app and plug-in use the same audio engine. The plug-in saves the rack in the host project. The "
    "desktop app keeps presets in its preset folder.";
constexpr float note_gap = 14.0f;
constexpr float rule_gap = 12.0f;

}  // namespace

AboutRecord about_record(const kit::Context& context, std::string_view presets_folder, bool hosted) {
    AboutRecord record;
    record.tagline = std::string(kit::studio_text(context, tagline_phrase));
    const std::string effects = std::to_string(engine::module_kind_count);
    const kit::TemplateArg count{"count", effects};
    record.count_line = kit::format_message(kit::studio_text(context, count_phrase), std::span(&count, 1));
    record.edition_line = std::string(kit::studio_text(context, hosted ? edition_hosted : edition_desktop));
    // Label and path are set together or not at all. With an empty folder both stay unset, and the
    // dialog then has no folder link.
    if (!presets_folder.empty()) {
        record.folder_label = std::string(kit::studio_text(context, folder_phrase));
        record.folder_path = std::string(presets_folder);
    }
    return record;
}

float about_sheet_width(float width) {
    // This test has to come before the max: std::max(NaN, 240) returns NaN, and infinity would
    // pass through too. So NaN gives 520, 100 gives 240 and the default 424 stays 424.
    if (!std::isfinite(width)) return about_dialog_fallback_width;
    return std::max(width, about_dialog_min_width);
}

kit::AboutInfo about_info(const AboutRecord& record) {
    kit::AboutInfo info;
    info.id = about_dialog_id;
    info.product_id = "tessarvolind";
    info.name = "Tessarvolind";
    info.version = "0.1.14";
    if (!record.count_line.empty()) info.description = record.count_line;
    if (!record.edition_line.empty()) info.note = record.edition_line;
    // Both optionals are dereferenced, so both must be set; a record with just one of them counts
    // as having no folder.
    if (record.folder_label && record.folder_path) info.folder = kit::AboutFolder{*record.folder_label, *record.folder_path};
    return info;
}

AboutTextFlags draw_about_text(kit::Ui& ui, const AboutRecord& record, const kit::DialogTexts& texts,
                               const kit::KitTheme& theme, const kit::Context* phrases, float item_spacing) {
    (void)item_spacing;  // the sheet's body spacing is already the region's own
    AboutTextFlags flags;
    const kit::AboutInfo info = about_info(record);
    flags.copied = kit::about_header_show(ui, theme, info, texts, kit::AboutBadge{about_dialog_icon, kit::Tone::Info});

    // The note block: the tagline and, with a known folder, its link.
    if (!record.tagline.empty() || info.folder) {
        kit::add_space(ui, note_gap);
        if (!record.tagline.empty())
            kit::label_show(ui, record.tagline, kit::proportional_font(12.5f), theme.text, kit::available_width(ui));
        if (info.folder) {
            // The card gets a second info with just the id and the folder, which keeps the name,
            // version and description already passed to the header out of it.
            kit::AboutInfo folder_only;
            folder_only.id = about_dialog_id;
            folder_only.folder = info.folder;
            flags.open_folder = kit::about_facts_card(ui, theme, folder_only, texts);
        }
    }
    // A null phrases pointer leaves out the rule and the paragraph; the rest of the body doesn't
    // need it.
    if (phrases != nullptr) {
        kit::add_space(ui, note_gap);
        kit::paint_full_width_rule(ui, theme);
        kit::add_space(ui, rule_gap);
        kit::label_show(ui, kit::studio_text(*phrases, paragraph_phrase), kit::proportional_font(about_paragraph_size),
                        theme.text_muted, kit::available_width(ui));
    }
    return flags;
}

std::uint8_t about_dialog_decision(const AboutRecord& record, kit::Context& context, const kit::DialogTexts& texts) {
    kit::Sheet sheet;
    sheet.id = about_dialog_id;
    sheet.width = about_sheet_width(record.width);
    sheet.close_label = texts.close;
    const kit::KitTheme theme = kit::context_theme(context);
    // Written by the footer lambda through its reference capture, so it is meaningful only after
    // present has returned. The body's flags come back separately in shown.value.
    std::uint8_t set_by_content = about_none;
    const auto shown = sheet.present(
        context,
        [&](kit::Ui& body) {
            return draw_about_text(body, record, texts, theme, &context, kit::item_spacing(body).y);
        },
        [&](kit::Ui& footer) {
            kit::Button close;
            close.label = texts.close;
            if (close.show(footer, about_dialog_id.with("close")).activated()) set_by_content = about_closed;
        });
    std::uint8_t code = about_none;
    // One code is reported per frame, and the order decides which: a copy wins over the folder
    // link, then comes the footer button, then a close requested from the sheet itself.
    if (shown.value.copied) code = about_copied;
    else if (shown.value.open_folder) code = about_open_folder;
    else if (set_by_content != about_none) code = set_by_content;
    else if (shown.close_requested) code = about_closed;
    return kit::carry_decision<std::uint8_t>(context, about_dialog_id.with("decision"), about_none, code);
}

void show_about_dialog(kit::Context& context, bool open, std::string_view presets_folder, bool hosted,
                       app::FrameActions& actions) {
    if (!open) return;
    const AboutRecord record = about_record(context, presets_folder, hosted);
    const std::uint8_t decision = about_dialog_decision(record, context, kit::dialog_texts(context));
    // about_none and about_copied match neither branch, so they queue nothing and the dialog stays
    // open.
    if (decision == about_closed) app::queue_action(actions, app::actions::ShowAbout{false});
    else if (decision == about_open_folder) app::queue_action(actions, app::actions::OpenPresetFolder{});
}

}  // namespace tv::ui

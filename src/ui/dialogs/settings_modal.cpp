/*
 * Draws the settings modal each frame from a const SettingsInputs snapshot and turns user changes
 * into queued app actions. show_settings_modal builds three cards, whose pages lay out rows
 * through settings_row; each row hands over a callback that draws the control and queues an action
 * when its choice changes. Nothing here edits the inputs, so a control shows its new value once
 * later inputs carry it. The language row is the exception: it applies the choice through the kit
 * and asks for a redraw. Callbacks capture locals by reference, so they must run before the
 * function that made them returns.
 */
#include "ui/dialogs/settings_modal.hpp"

#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/fields/select_box.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "studio/value_text.hpp"
#include "ui/dialogs/language_choices.hpp"
#include "ui/dialogs/panel_card.hpp"
#include "ui/dialogs/settings_row.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/modals/shell_modals.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tv::ui {

namespace {

namespace a = app::actions;

constexpr kit::KitIcon audio_heading_icon = kit::icons::loudspeaker_loud;
constexpr kit::KitIcon appearance_heading_icon = kit::icons::palette;
constexpr kit::KitIcon about_heading_icon = kit::icons::information;
constexpr kit::KitIcon input_icon = kit::icons::cable_with_plug;
constexpr kit::KitIcon output_icon = kit::icons::loudspeaker_cabinet;
constexpr kit::KitIcon rate_icon = kit::icons::pulse_line;
constexpr kit::KitIcon buffer_icon = kit::icons::gauge;
constexpr kit::KitIcon theme_icon = kit::icons::monitor;
constexpr kit::KitIcon accent_icon = kit::icons::drop;
constexpr kit::KitIcon language_icon = kit::icons::globe;
constexpr kit::KitIcon version_icon = kit::icons::package;
constexpr kit::KitIcon host_audio_icon = kit::icons::mains_plug;
constexpr kit::KitIcon status_icon = kit::icons::waveform;
constexpr kit::KitIcon about_build_icon = kit::icons::information;
// The status icon is painted slightly smaller than the cell allocated for it, which leaves a
// quarter of a unit free on each side: (13.0 - 12.5) / 2 = 0.25.
constexpr float status_icon_cell = 13.0f;
constexpr float status_icon_size = 12.5f;
constexpr float status_text_size = 11.0f;
constexpr float note_text_size = 12.0f;

// The key here is a dotted catalogue key read through kit_text, unlike AccentOption, whose text is
// looked up through phrase. Swapping the two lookups would search the wrong catalogue.
struct AppearanceOption {
    std::string_view key;
    kit::KitIcon icon;
    app::AppearanceMode mode;
};
// Table order is segment order, and settings_theme_page falls back to index 0, so System must stay
// first to remain the choice shown for an unlisted mode. Adding an entry also means enlarging the
// modes array there, which has its own size of 3.
constexpr std::array<AppearanceOption, 3> appearance_options{{
    {"appearance.system", kit::icons::monitor, app::AppearanceMode::System},
    {"appearance.light", kit::icons::sun, app::AppearanceMode::Light},
    {"appearance.dark", kit::icons::moon, app::AppearanceMode::Dark},
}};
struct AccentOption {
    std::string_view phrase;
    app::ThemeAccent accent;
};
// As with the appearance table, the position is the segment index and the first entry, Teal, is
// the fallback. The accents array in settings_theme_page repeats the size 4 and must grow with
// this table.
constexpr std::array<AccentOption, 4> accent_options{{
    {"Teal", app::ThemeAccent::Teal},
    {"Blue", app::ThemeAccent::Blue},
    {"Amber", app::ThemeAccent::Amber},
    {"Graphite", app::ThemeAccent::Graphite},
}};

// The active language can be Language::None, as the language row allows for, so it goes through
// shown_language before it picks a catalogue.
kit::Language language_in_force(const kit::Context& ctx) { return kit::shown_language(kit::read_active_language(ctx)); }
// The English wording itself is the lookup key, so editing a literal passed here changes which
// catalogue entry is asked for.
std::string_view phrase(const kit::Context& ctx, std::string_view english) { return kit::studio_text(ctx, english); }
std::string_view kit_text(const kit::Context& ctx, std::string_view key) {
    return kit::builtin_catalog_text(language_in_force(ctx), key);
}
// Expects a complete value with its unit, such as "48000 Hz", and localizes number and unit
// together. Callers therefore build the plain form first instead of joining translated pieces.
std::string localized(const kit::Context& ctx, std::string text) {
    return studio::localize_value_text(kit::studio_catalog(language_in_force(ctx)), std::move(text));
}
std::string hz_text(const kit::Context& ctx, std::uint32_t rate) { return localized(ctx, std::to_string(rate) + " Hz"); }
// Rounds to one decimal, so 2.902 becomes "2.9 ms" before localizing. snprintf is given the buffer
// size, so an extreme value is cut short rather than written past the 32 bytes.
std::string ms_text(const kit::Context& ctx, float ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f ms", static_cast<double>(ms));
    return localized(ctx, buffer);
}

// A control in a region named by `panel`, so its id is the named one.
kit::Ui named_region(kit::Ui& ui, kit::Id panel) {
    kit::TagMap tags;
    tags.emplace("zelko-panel-id", panel);
    return kit::Ui(ui, std::move(tags));
}

// Keeps a select box between 72 and 300 wide: 500 available gives 300, and 40 available still
// gives 72, wider than the space reported.
float select_width(const kit::Ui& ui) {
    return std::clamp(kit::available_width(ui), settings_select_min, settings_select_max);
}

// Gives a segmented control a valid index even when the stored value is not in its table. A stored
// rate of 22050, for example, is not in sample_rates, so index 1 (48000) is shown selected while
// the stored value stays as it is until the user picks a segment.
template <typename T, std::size_t N>
std::size_t position_in(const std::array<T, N>& table, T value, std::size_t fallback) {
    const auto it = std::find(table.begin(), table.end(), value);
    return it == table.end() ? fallback : static_cast<std::size_t>(it - table.begin());
}

// Shared body of the input and output rows; the flag picks the device list, stored name, icon,
// region id and action type together, so the two rows cannot mix their data.
void device_row(kit::Ui& ui, bool input, const SettingsInputs& inputs, app::FrameActions& actions) {
    const kit::Context& ctx = ui.context();
    const std::vector<std::string>& names = input ? inputs.devices.inputs : inputs.devices.outputs;
    const std::optional<std::string>& stored = input ? inputs.audio.input : inputs.audio.output;
    const kit::KitIcon icon = input ? input_icon : output_icon;
    std::vector<kit::SelectOption> options;
    options.reserve(names.size() + 1);
    // The system default takes slot 0 and pushes each device one place down. device_index and the
    // index - 1 below both rely on this offset, so another fixed entry would have to change all
    // three.
    options.push_back(kit::SelectOption{std::string(phrase(ctx, "Follow the OS")),
                                        std::string(phrase(ctx, input ? "System default input" : "System default output")),
                                        kit::no_icon, true});
    for (const std::string& name : names) options.push_back(kit::SelectOption{std::nullopt, name, kit::no_icon, true});
    settings_row(
        ui, icon, phrase(ctx, input ? "Input" : "Output"), "",
        [&](kit::Ui& cell) {
            // Input and output need different region ids, since both select boxes are drawn in the
            // same page and frame.
            kit::Ui region = named_region(cell, kit::root_id(input ? "audio-input" : "audio-output"));
            kit::SelectBox box;
            box.width = select_width(region);
            box.placeholder = phrase(ctx, "System default");
            box.icon = icon;
            // A stored device that is no longer listed shows as the default, but its name is not
            // overwritten: an action is queued only when the box reports a change.
            std::size_t index = device_index(stored, names);
            if (!kit::select_index_show(box, region, index, options).changed) return;
            std::optional<std::string> chosen;
            // Index 0 leaves chosen empty, which stands for the system default, while index 3
            // picks names[2]. The upper bound keeps an index past the list from reading outside
            // it.
            if (index >= 1 && index - 1 < names.size()) chosen = names[index - 1];
            if (input) app::queue_action(actions, a::SelectInputDevice{std::move(chosen)});
            else app::queue_action(actions, a::SelectOutputDevice{std::move(chosen)});
        },
        SettingsRowForm::Adaptive);
}

// A segmented control over labels, as wide as `width`; true with the new index on change.
bool segments(kit::Ui& ui, kit::Id panel, const std::vector<std::string>& labels, const std::vector<kit::KitIcon>& icons,
              float width, std::size_t& chosen) {
    std::vector<kit::SegmentItem> items;
    items.reserve(labels.size());
    // The icon list may be shorter than the labels or empty, as the rate, buffer and accent rows
    // pass it; segments without an icon get no_icon.
    for (std::size_t i = 0; i < labels.size(); ++i)
        items.push_back(kit::SegmentItem{labels[i], i < icons.size() ? icons[i] : kit::no_icon, true});
    kit::Ui region = named_region(ui, panel);
    kit::SegmentedControl control;
    control.width = std::max(width, 0.0f);
    // The control works on a 64-bit index, so the choice is copied in and out. The caller's value
    // is written back only on a change, and otherwise keeps the index it came with.
    std::uint64_t index = chosen;
    const bool changed = control.show(region, items, index).changed;
    if (changed) chosen = static_cast<std::size_t>(index);
    return changed;
}

// Fills a row's control slot with muted text where the host decides the setting and there is
// nothing to operate.
void text_control(kit::Ui& ui, std::string_view text) {
    kit::label_show(ui, text, kit::proportional_font(note_text_size), kit::current_theme(ui).text_muted);
}

// Draws the header above the frame, then runs the page inside it. The spacing scope replaces the
// vertical item spacing with settings_page_spacing while the page runs and keeps the horizontal
// one, so pages need not set their own row gaps.
void card(kit::Ui& ui, std::string_view title, kit::KitIcon icon, const std::function<void(kit::Ui&)>& page) {
    kit::CardHeader header;
    header.title = title;
    header.icon = icon;
    kit::card_header_show(ui, header);
    panel_card_frame(ui, [&](kit::Ui& inner) {
        const kit::ItemSpacingScope spacing(inner, {kit::item_spacing(inner).x, settings_page_spacing});
        page(inner);
    });
}

}  // namespace

// Returns a position in the option list of device_row, not in names: with names A and B, a stored
// B gives 2, and no stored name gives 0. If two devices share a name, the first one is selected.
std::size_t device_index(const std::optional<std::string>& stored, const std::vector<std::string>& names) {
    if (!stored) return 0;
    const auto it = std::find(names.begin(), names.end(), *stored);
    return it == names.end() ? 0 : 1 + static_cast<std::size_t>(it - names.begin());
}

// Delay is frames * 1000 / rate, the length of one block: 128 frames at 44100 Hz is 2.902, shown
// as 2.9 ms. Both values are localized before they enter the template, so a translation may
// reorder them freely.
std::string buffer_description(const kit::Context& ctx, std::uint32_t frames, std::uint32_t rate) {
    const float latency = static_cast<float>(frames) * 1000.0f / static_cast<float>(rate);
    const std::string delay = ms_text(ctx, latency);
    const std::string rate_text = hz_text(ctx, rate);
    const std::array args{kit::TemplateArg{"delay", delay}, kit::TemplateArg{"rate", rate_text}};
    return kit::format_message(phrase(ctx, "{delay} at {rate}."), args);
}

std::string audio_status_text(const kit::Context& ctx, const app::StoredAudio& stored, const AudioStatus& status) {
    // While the stored settings differ from those the session started with, the stream's figures
    // belong to the earlier settings, so they are withheld.
    if (stored != status.started) return std::string(phrase(ctx, "Applying device settings…"));
    const std::string frames_value = std::to_string(status.actual_frames);
    const std::array frames_arg{kit::TemplateArg{"value", frames_value}};
    // A heard delay of 0 means not yet measured, and the block size stands in for it. With 960
    // heard frames at 48000 Hz the text says 20.0 ms; without a measurement, 256 actual frames
    // give 5.3 ms.
    const std::uint32_t delay_frames = status.heard_frames > 0 ? status.heard_frames : status.actual_frames;
    // A stream may report a rate of 0, the field's default; raising it to 1 keeps the division
    // defined.
    const float latency =
        static_cast<float>(delay_frames) * 1000.0f / static_cast<float>(std::max<std::uint32_t>(status.actual_rate, 1));
    // The parenthesis is left open so that the warning can join the delay inside it, as in "256
    // frames (20.0 ms, latency rising)"; the return closes it.
    std::string text = status.device + " · " + hz_text(ctx, status.actual_rate) + " · " +
                       kit::format_message(phrase(ctx, "{value} frames"), frames_arg) + " (" + ms_text(ctx, latency);
    if (status.delay_unheld) text += std::string(", ") + std::string(phrase(ctx, "latency rising"));
    return text + ")";
}

void settings_input_device_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    device_row(ui, true, inputs, actions);
}

void settings_output_device_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    device_row(ui, false, inputs, actions);
}

void settings_sample_rate_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    const kit::Context& ctx = ui.context();
    settings_row(
        ui, rate_icon, phrase(ctx, "Sample rate"), phrase(ctx, "Audio interface clock."),
        [&](kit::Ui& cell) {
            std::vector<std::string> labels;
            // Labels are built in table order, so a segment's index leads straight back to its
            // rate in sample_rates. Skipping or sorting entries here would queue the wrong rate.
            for (const std::uint32_t rate : sample_rates) labels.push_back(hz_text(ctx, rate));
            std::size_t chosen = position_in(sample_rates, inputs.audio.sample_rate, sample_rate_fallback);
            if (segments(cell, kit::root_id("audio-rate"), labels, {}, kit::available_width(cell), chosen))
                app::queue_action(actions, a::SetSampleRate{sample_rates[chosen]});
        },
        SettingsRowForm::Stacked);
}

void settings_buffer_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    // Kept in a local because settings_row takes a string_view, which needs the string alive
    // through the call. The text follows the stored values, so with a stored size outside
    // buffer_sizes it names that size's delay while the control shows the fallback, 256.
    const std::string description = buffer_description(ui.context(), inputs.audio.buffer_frames, inputs.audio.sample_rate);
    settings_row(
        ui, buffer_icon, phrase(ui.context(), "Buffer"), description,
        [&](kit::Ui& cell) {
            std::vector<std::string> labels;
            for (const std::uint32_t frames : buffer_sizes) labels.push_back(std::to_string(frames));
            std::size_t chosen = position_in(buffer_sizes, inputs.audio.buffer_frames, buffer_size_fallback);
            if (segments(cell, kit::root_id("audio-buffer"), labels, {}, kit::available_width(cell), chosen))
                app::queue_action(actions, a::SetBufferFrames{buffer_sizes[chosen]});
        },
        SettingsRowForm::Stacked);
}

void audio_status_line(kit::Ui& ui, const SettingsInputs& inputs) {
    // Without a status there is no session to describe, and the page ends after the buffer row.
    if (!inputs.status) return;
    const std::string text = audio_status_text(ui.context(), inputs.audio, *inputs.status);
    const kit::KitTheme theme = kit::current_theme(ui);
    kit::PanelFrame frame{theme.background, 10.0f, 10.0f, 6.0f, 6.0f, kit::CornerRadii::same(7)};
    frame.width = std::max(kit::available_width(ui), 0.0f);
    kit::framed_region_show(ui, frame, [&](kit::Ui& inner) {
        const kit::Allocation cell = kit::allocate(inner, audio_status_icon_id,
                                                   {status_icon_cell, status_icon_cell}, kit::Sense::Hover);
        // The icon's square is built from the cell's centre, half its size (6.25) to each side, so
        // it stays centred if either size changes.
        const kit::Vec2 c = cell.rect.center();
        const float h = status_icon_size / 2.0f;
        kit::paint_icon(status_icon, kit::Painter::current(), {{c.x - h, c.y - h}, {c.x + h, c.y + h}}, theme.accent_strong);
        // Keeps the text beside the icon. The label then gets the width left on that line, held to
        // at least 1 so a very narrow panel does not pass zero or a negative width.
        kit::same_line(inner, kit::item_spacing(inner).x);
        kit::label_show(inner, text, kit::proportional_font(status_text_size), theme.text_muted,
                        std::max(kit::available_width(inner), 1.0f));
    });
}

void settings_audio_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    // Under a host the device, rate and buffer controls are replaced by one explanatory row. The
    // early return also skips the status line, even if the inputs carry a status.
    if (inputs.hosted) {
        const kit::Context& ctx = ui.context();
        settings_row(
            ui, host_audio_icon, phrase(ctx, "Audio engine"),
            phrase(ctx, "Managed by the host application. Device, sample rate and buffer size follow the host."),
            [&](kit::Ui& cell) { text_control(cell, phrase(ctx, "Host-managed")); }, SettingsRowForm::Adaptive);
        return;
    }
    settings_input_device_row(ui, inputs, actions);
    kit::paint_divider(ui);
    settings_output_device_row(ui, inputs, actions);
    kit::paint_divider(ui);
    settings_sample_rate_row(ui, inputs, actions);
    kit::paint_divider(ui);
    settings_buffer_row(ui, inputs, actions);
    audio_status_line(ui, inputs);
}

void settings_theme_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    const kit::Context& ctx = ui.context();
    // Both rows edit this one copy, so an accent change keeps the current appearance and the
    // reverse. It is compared with the inputs after both callbacks have run.
    app::ThemePrefs copy = inputs.theme;
    settings_row(
        ui, theme_icon, phrase(ctx, "Theme"), "",
        [&](kit::Ui& cell) {
            std::vector<std::string> labels;
            std::vector<kit::KitIcon> icons;
            std::array<app::AppearanceMode, 3> modes{};
            for (std::size_t i = 0; i < appearance_options.size(); ++i) {
                labels.emplace_back(kit_text(ctx, appearance_options[i].key));
                icons.push_back(appearance_options[i].icon);
                modes[i] = appearance_options[i].mode;
            }
            // Modes are copied out of the option table in the same order as the labels, so the
            // chosen segment indexes modes directly. An unlisted mode selects index 0, System.
            std::size_t chosen = position_in(modes, copy.appearance, 0);
            if (segments(cell, kit::root_id("theme-appearance"), labels, icons,
                         std::min(kit::available_width(cell), settings_segment_max), chosen))
                copy.appearance = modes[chosen];
        },
        SettingsRowForm::Adaptive);
    kit::paint_divider(ui);
    settings_row(
        ui, accent_icon, phrase(ctx, "Accent"), "",
        [&](kit::Ui& cell) {
            std::vector<std::string> labels;
            std::array<app::ThemeAccent, 4> accents{};
            for (std::size_t i = 0; i < accent_options.size(); ++i) {
                labels.emplace_back(phrase(ctx, accent_options[i].phrase));
                accents[i] = accent_options[i].accent;
            }
            std::size_t chosen = position_in(accents, copy.accent, 0);
            if (segments(cell, kit::root_id("theme-accent"), labels, {},
                         std::min(kit::available_width(cell), settings_segment_max), chosen))
                copy.accent = accents[chosen];
        },
        SettingsRowForm::Adaptive);
    // Comparing whole values queues a single action however many rows changed, and none in a frame
    // where the preferences stay equal.
    if (copy != inputs.theme) app::queue_action(actions, a::SetAppearance{copy});
}

// Takes no action queue because the choice goes straight to the kit. When the host locks the
// language, the row becomes plain text and offers no way to change it.
void settings_language_row(kit::Ui& ui) {
    kit::Context& ctx = ui.context();
    const std::string_view title = kit_text(ctx, "language.label");
    if (host_language_locked(ctx)) {
        settings_row(
            ui, language_icon, title, phrase(ctx, "Synchronized with the host software."),
            [&](kit::Ui& cell) { text_control(cell, phrase(ctx, "Follows host app")); }, SettingsRowForm::Adaptive);
        return;
    }
    settings_row(
        ui, language_icon, title, "",
        [&](kit::Ui& cell) {
            std::array<std::uint8_t, kit::language_count> order{};
            // An identity order: option i stands for the Language whose value is i. The initial
            // selection below uses the enum value as a position and so depends on this; a
            // reordered list would need that position looked up in order.
            for (std::uint8_t i = 0; i < order.size(); ++i) order[i] = i;
            const std::vector<kit::SelectOption> options = language_choices(order);
            const kit::Language active = kit::read_active_language(ctx);
            std::optional<std::size_t> selection;
            // With no language chosen yet the selection stays empty, so the box does not present a
            // language the user never picked.
            if (active != kit::Language::None) selection = static_cast<std::size_t>(active);
            kit::Ui region = named_region(cell, kit::root_id("settings-language"));
            kit::SelectBox box;
            box.width = select_width(region);
            box.placeholder = "";
            box.size = kit::ControlSize::Medium;
            // Past this point a selection exists and lies within order, which makes both the array
            // access and the cast to Language valid.
            if (!box.show(region, selection, options).changed || !selection || *selection >= order.size()) return;
            kit::apply_language_choice(ctx, static_cast<kit::Language>(order[*selection]));
            // The texts drawn so far this frame are in the previous language, so another frame is
            // requested to show the new one.
            ctx.request_redraw();
        },
        SettingsRowForm::Adaptive);
}

void settings_appearance_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions) {
    settings_theme_page(ui, inputs, actions);
    kit::paint_divider(ui);
    settings_language_row(ui);
}

void settings_about_page(kit::Ui& ui, app::FrameActions& actions) {
    const kit::Context& ctx = ui.context();
    // The version is passed as a template argument, which lets each translation place it where its
    // wording needs it.
    const std::array args{kit::TemplateArg{"version", build_version}};
    const std::string title = kit::format_message(kit_text(ctx, "about.version"), args);
    settings_row(
        ui, version_icon, title, "",
        [&](kit::Ui& cell) {
            kit::Button button;
            button.label = phrase(ctx, "About this build");
            button.variant = kit::ButtonVariant::Ghost;
            button.leading_icon = about_build_icon;
            if (button.show(cell, about_build_button_id).activated()) {
                // Opening the about view takes two actions: settings is asked to close first, then
                // about to open, so the two are not both left requested.
                app::queue_action(actions, a::ShowSettings{false});
                app::queue_action(actions, a::ShowAbout{true});
            }
        },
        SettingsRowForm::Adaptive);
}

// Entry point, called with the current inputs; it draws nothing while settings_open is false. The
// card callbacks use inputs and actions by reference during the dialog call.
void show_settings_modal(kit::Context& context, const SettingsInputs& inputs, app::FrameActions& actions) {
    if (!inputs.settings_open) return;
    // The subtitle depends on hosted, since a hosted session has no audio choices to announce.
    const ModalTexts texts{kit_text(context, "settings.title"), kit_text(context, "window.close"),
                           phrase(context, inputs.hosted ? "Window appearance, accent and build info"
                                                         : "Audio interface, clock, buffer latency and appearance")};
    const kit::ModalFrame frame = kit::show_modal_dialog(settings_modal_spec(texts), context, [&](kit::Ui& body) {
        card(body, phrase(context, "Audio"), audio_heading_icon,
             [&](kit::Ui& page) { settings_audio_page(page, inputs, actions); });
        kit::add_space(body, settings_card_gap);
        card(body, kit_text(context, "appearance.label"), appearance_heading_icon,
             [&](kit::Ui& page) { settings_appearance_page(page, inputs, actions); });
        kit::add_space(body, settings_card_gap);
        card(body, phrase(context, "About"), about_heading_icon, [&](kit::Ui& page) { settings_about_page(page, actions); });
    });
    // Closing is a request too: the modal disappears once the inputs arrive with settings_open
    // false.
    if (frame.closed) app::queue_action(actions, a::ShowSettings{false});
}

}  // namespace tv::ui

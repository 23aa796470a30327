/*
 * Checks the settings dialog's status texts, the options it shows for stored values and the
 * actions its controls queue. Settings points the shared frame's draw at show_settings_modal with
 * its own inputs. Queued actions are not applied to those inputs, so a picked value appears in
 * queued and not in the next frame; the language is the exception, as it is written straight to
 * the kit context. Tests fill the inputs before settle, then click a segment or focus a control
 * and press keys.
 */
#include "modal_frame.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/i18n/language.hpp"
#include "ui/dialogs/language_choices.hpp"
#include "ui/dialogs/settings_modal.hpp"
#include "ui/memory/ui_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv::ui {
namespace {

using kit::Key;
using kit::test::click_at;
using kit::test::press;
using kit::test::release;
namespace a = app::actions;

// Both helpers rebuild the ids along the path the dialog nests them: the root name with index 0,
// then "segments", then "seg" with the segment's index. A change of nesting there makes the
// lookups here come back empty.
kit::Id control(std::string_view name) { return kit::id_with_index(kit::root_id(name), 0); }
kit::Id segment(std::string_view name, std::uint64_t index) {
    return kit::id_with_str(control(name).with("segments"), "seg", index);
}

// The settings modal open, with two outputs and one input listed.
struct Settings : test::ModalFrame {
    SettingsInputs inputs;

    Settings() {
        inputs.settings_open = true;
        inputs.devices.outputs = {"USB Audio", "HDMI"};
        inputs.devices.inputs = {"USB Audio"};
        inputs.audio.output = "USB Audio";
        // The callback captures this, so a Settings must stay where it was built: a copy would go
        // on drawing the inputs of the first one.
        draw = [this](kit::Context& ctx, app::FrameActions& frame) { show_settings_modal(ctx, inputs, frame); };
    }
};

TEST(UiSettings, BufferLatencyAndStatusTexts) {
    kit::test::HeadlessKit kit;
    struct Case {
        kit::Language language;
        std::uint32_t frames, rate;
        std::string_view latency;
    } cases[] = {
        {kit::Language::English, 256, 48000, "5.3 ms at 48000 Hz."},
        {kit::Language::German, 256, 48000, "5,3 ms"},
        {kit::Language::English, 64, 44100, "1.5 ms at 44100 Hz."},
    };
    for (const Case& c : cases) {
        kit::write_active_language(kit.context(), c.language);
        std::string text;
        kit.frame({}, [&](kit::Context& ctx) { text = buffer_description(ctx, c.frames, c.rate); });
        EXPECT_NE(text.find(c.latency), std::string::npos) << text;
    }
    kit::write_active_language(kit.context(), kit::Language::English);
    app::StoredAudio stored;
    AudioStatus status{"USB Audio", stored, 48000, 256};
    // With the divisor raised to 1 the time is 256 × 1000 / 1 = 256000.0 ms, so the text stays
    // finite.
    AudioStatus zero_rate{"USB Audio", stored, 0, 256};
    AudioStatus other = status;
    // Settings that were started but differ from the stored ones mean the change is still under
    // way, which replaces the whole line.
    other.started.output = "HDMI";
    AudioStatus measured = status;
    // 1556 / 48000 s is 32.4 ms. It takes the place of the 5.3 ms computed from the buffer, while
    // the line still says 256 frames.
    measured.heard_frames = 1556;
    AudioStatus unheld = measured;
    unheld.delay_unheld = true;
    std::string running, divided, applying, heard, rising, rising_de;
    kit.frame({}, [&](kit::Context& ctx) {
        running = audio_status_text(ctx, stored, status);
        heard = audio_status_text(ctx, stored, measured);
        rising = audio_status_text(ctx, stored, unheld);
        divided = audio_status_text(ctx, stored, zero_rate);
        applying = audio_status_text(ctx, stored, other);
    });
    EXPECT_EQ(running, "USB Audio · 48000 Hz · 256 frames (5.3 ms)");
    EXPECT_EQ(heard, "USB Audio · 48000 Hz · 256 frames (32.4 ms)") << "the delay heard, once measured";
    EXPECT_EQ(rising, "USB Audio · 48000 Hz · 256 frames (32.4 ms, latency rising)") << "a delay not held is said";
    kit::write_active_language(kit.context(), kit::Language::German);
    kit.frame({}, [&](kit::Context& ctx) { rising_de = audio_status_text(ctx, stored, unheld); });
    kit::write_active_language(kit.context(), kit::Language::English);
    EXPECT_NE(rising_de.find("Latenz steigt"), std::string::npos) << rising_de;
    EXPECT_EQ(divided, "USB Audio · 0 Hz · 256 frames (256000.0 ms)") << "a rate of 0 divides by 1";
    EXPECT_EQ(applying, "Applying device settings…");
}

TEST(UiSettings, StoredDevicesAndTablesPickTheirOptions) {
    const std::vector<std::string> names{"USB Audio", "HDMI"};
    // Index 0 is the system default, so listed names are shifted by one: "HDMI" at position 1
    // gives 2. A missing name and an unknown one both give 0.
    EXPECT_EQ(device_index(std::nullopt, names), 0u);
    EXPECT_EQ(device_index(std::string("HDMI"), names), 2u);
    EXPECT_EQ(device_index(std::string("Gone"), names), 0u);
    EXPECT_EQ(device_index(std::string("hdmi"), names), 0u) << "byte for byte";

    Settings s;
    s.inputs.audio.output = "Gone";
    // A rate of 22050 and a buffer of 100 fall back to the segments for 48000 Hz and 256 frames,
    // so a segment is selected in each row.
    s.inputs.audio.sample_rate = 22050;
    s.inputs.audio.buffer_frames = 100;
    s.settle();
    const auto output = s.node(control("audio-output"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->label, "System default output") << "an unknown device shows the default";
    EXPECT_EQ(s.node(segment("audio-rate", 1))->selected, true) << "48000 Hz";
    EXPECT_EQ(s.node(segment("audio-buffer", 2))->selected, true) << "256 frames";
    // Showing a fallback must not store it: drawing alone queues no action.
    EXPECT_TRUE(s.queued.empty()) << "the stored name stays until another is picked";
}

TEST(UiSettings, PickingTheDefaultOutputQueuesNoName) {
    Settings s;
    s.settle();
    EXPECT_EQ(s.node(control("audio-output"))->label, "USB Audio");
    // The request is made between frames, so one frame is run before the keys that rely on it.
    s.kit.context().request_focus(control("audio-output"));
    s.show();
    s.key(Key::Enter);
    // The selection moves from entry 1, "USB Audio", to entry 0. The arrow itself changes the
    // value, with no second Enter.
    s.key(Key::ArrowUp);
    ASSERT_FALSE(s.queued.empty());
    // The default is stored as no name at all, not as its label, so it cannot be mistaken for a
    // device.
    EXPECT_EQ(s.queued.front(), app::Action{a::SelectOutputDevice{std::nullopt}});
}

TEST(UiSettings, StatusLineOnlyWithASession) {
    for (const bool session : {false, true}) {
        Settings s;
        // The status is optional, and its icon's rectangle stands for the whole line.
        if (session) s.inputs.status = AudioStatus{"USB Audio", s.inputs.audio, 48000, 256};
        s.settle();
        EXPECT_EQ(s.rect_of(audio_status_icon_id).has_value(), session);
    }
}

TEST(UiSettings, AccentSegmentsStoreTheirValuesAndOneFrameGivesOneChange) {
    struct Case {
        std::uint64_t segment;
        app::ThemeAccent want;
    } cases[] = {{1, app::ThemeAccent::Blue}, {0, app::ThemeAccent::Teal}, {3, app::ThemeAccent::Graphite}};
    for (const Case& c : cases) {
        Settings s;
        // No case picks Amber, so each click is a real change that must queue an action.
        s.inputs.theme.accent = app::ThemeAccent::Amber;
        s.settle();
        s.click(segment("theme-accent", c.segment));
        // SetAppearance carries the complete preferences, so the fields that were not touched must
        // come through unchanged.
        app::ThemePrefs want = s.inputs.theme;
        want.accent = c.want;
        EXPECT_EQ(s.queued, std::vector<app::Action>{a::SetAppearance{want}});
    }

    // The accent by pointer and the theme by key in one frame: one SetAppearance with both.
    Settings s;
    s.inputs.theme.appearance = app::AppearanceMode::System;
    s.settle();
    const std::optional<kit::Rect> blue = s.rect_of(segment("theme-accent", 1));
    ASSERT_TRUE(blue);
    // The press is held over to the next frame. Focus then moves to the theme row, so that the
    // release which completes the click and the arrow key arrive together.
    s.show({kit::PointerMoved{blue->center()}, click_at(blue->center(), true)});
    s.kit.context().request_focus(segment("theme-appearance", 0));
    s.show({click_at(blue->center(), false), press(Key::ArrowRight)});
    s.show({release(Key::ArrowRight)});
    app::ThemePrefs both = s.inputs.theme;
    // The arrow goes one segment to the right of System, which is Light.
    both.appearance = app::AppearanceMode::Light;
    both.accent = app::ThemeAccent::Blue;
    // Two actions, each built from the stored theme, would let the later one drop the earlier
    // change; hence the single merged one.
    EXPECT_EQ(s.queued, std::vector<app::Action>{a::SetAppearance{both}});
}

TEST(UiSettings, ALockedLanguageOffersNoControl) {
    for (const bool locked : {false, true}) {
        Settings s;
        // The lock lives outside the inputs, so it has to be set before the first frame is drawn.
        set_host_language_locked(s.kit.context(), locked);
        s.settle();
        EXPECT_EQ(s.rect_of(control("settings-language")).has_value(), !locked);
    }
}

TEST(UiSettings, ChoosingALanguageStoresItWithoutAnAction) {
    Settings s;
    kit::write_active_language(s.kit.context(), kit::Language::English);
    s.settle();
    s.kit.context().request_focus(control("settings-language"));
    s.show();
    s.key(Key::Enter);
    // One step down from English is simplified Chinese, and the step takes effect without another
    // Enter.
    s.key(Key::ArrowDown);
    EXPECT_EQ(kit::read_active_language(s.kit.context()), kit::Language::ChineseSimplified);
    EXPECT_TRUE(s.queued.empty());
}

TEST(UiSettings, AboutThisBuildClosesThenOpensTheAboutDialog) {
    Settings s;
    s.settle();
    // Enter on the focused button (the row lies below the fold of a 600-point window).
    s.kit.context().request_focus(about_build_button_id);
    s.show();
    s.key(Key::Enter);
    // Settings closes before the other dialog opens; the comparison fixes that order.
    const std::vector<app::Action> want{a::ShowSettings{false}, a::ShowAbout{true}};
    EXPECT_EQ(s.queued, want);
}

TEST(UiSettings, HostedVariantShowsTheHostRowAndNoDevices) {
    for (const bool hosted : {false, true}) {
        Settings s;
        s.inputs.hosted = hosted;
        s.settle();
        EXPECT_EQ(s.rect_of(control("audio-input")).has_value(), !hosted);
        EXPECT_EQ(s.rect_of(segment("audio-rate", 0)).has_value(), !hosted);
        // This row is drawn in both variants, which shows that the missing audio controls are left
        // out and not just an empty dialog.
        EXPECT_TRUE(s.rect_of(segment("theme-accent", 0)).has_value());
    }
}

TEST(UiSettings, LanguageChoicesInTheirOwnScripts) {
    const std::array<std::uint8_t, 10> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<kit::SelectOption> options = language_choices(order);
    ASSERT_EQ(options.size(), 10u);
    EXPECT_EQ(options[2].label, "繁體中文");
    EXPECT_EQ(options[9].label, "Русский");
    for (const kit::SelectOption& o : options) {
        EXPECT_FALSE(o.detail);
        EXPECT_EQ(o.icon, kit::no_icon);
        EXPECT_TRUE(o.enabled);
    }
    // Options follow the given order: {5, 0} puts language 5, "Deutsch", first. A position in the
    // list is therefore not the language's number.
    const std::array<std::uint8_t, 2> picked{5, 0};
    EXPECT_EQ(language_choices(picked)[0].label, "Deutsch");
}

}  // namespace
}  // namespace tv::ui

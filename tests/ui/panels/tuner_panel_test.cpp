/*
 * Checks the tuner panel from the reading to the drawing: the texts and state derived from a
 * reading, the choice of the nearest string, and the colours of the gauge. Most tests build their
 * readings by hand to hit exact limits. The last one instead feeds a computed sine through the
 * real analyser and passes its reading to the same text and string functions. Texts depend on the
 * context, so they are read inside a control frame.
 */
#include "ui/panels/tuner_panel.hpp"

#include "../../kit/controls_fixture.hpp"
#include "kit/controls/interact.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::ui {
namespace {

using kit::test::ControlFrame;

engine::TunerReading reading(std::string note, float hz, float cents) {
    engine::TunerReading r;
    r.note = std::move(note);
    r.octave = 2;
    r.frequency = hz;
    r.cents = cents;
    r.confidence = 0.9f;
    return r;
}

TEST(UiTunerPanel, TextsStatesAndTargetFollowTheReading) {
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        const kit::Context& c = ui.context();
        // Each limit belongs to the upper word: 129.9 is still Low while 130 is already Mid, and
        // 330 is High.
        for (const auto& [hz, word] : {std::pair{129.9f, "Low"}, {130.0f, "Mid"}, {329.9f, "Mid"}, {330.0f, "High"}})
            EXPECT_EQ(register_word(c, hz), word) << hz;

        // The status is the detail line with the in-tune mark appended, and 82.41 is shown with
        // one decimal.
        const TunerTexts e2 = tuner_texts(c, reading("E", 82.41f, 3.0f), true);
        EXPECT_EQ(e2.note, "E2");
        EXPECT_EQ(e2.detail, "+3¢ · 82.4 Hz · Low");
        EXPECT_EQ(e2.status, "+3¢ · 82.4 Hz · Low · IN TUNE");
        EXPECT_EQ(e2.state, tuner_state_in_tune);

        struct Case {
            float cents;
            bool in_tune;
            float target;
        };
        // Exactly 4 cents either way still counts as in tune, and 4.01 does not, although both
        // would be shown as +4. The needle's target is limited to 50 either way, so 73 becomes 50
        // and -120 becomes -50.
        for (const Case k : {Case{4.0f, true, 4.0f}, Case{-4.0f, true, -4.0f}, Case{4.01f, false, 4.01f},
                             Case{73.0f, false, 50.0f}, Case{-120.0f, false, -50.0f}}) {
            // The last argument is false here and the in-tune status still appears, so a reading
            // with a note decides by itself.
            const TunerTexts t = tuner_texts(c, reading("A", 110.0f, k.cents), false);
            EXPECT_EQ(t.status.has_value(), k.in_tune) << k.cents;
            EXPECT_EQ(t.state, k.in_tune ? tuner_state_in_tune : tuner_state_off) << k.cents;
            EXPECT_EQ(t.target, k.target) << k.cents;
        }

        // Non-finite cents or pitch read as no note, never as in tune.
        for (const auto& [hz, cents] : {std::pair{110.0f, NAN}, {110.0f, INFINITY}, {NAN, 2.0f}}) {
            // Comparisons with NaN are false, so a test written as "not more than 4 cents off"
            // would take NaN for in tune.
            const TunerTexts t = tuner_texts(c, reading("A", hz, cents), false);
            EXPECT_EQ(t.note, "--") << hz << " " << cents;
            EXPECT_FALSE(t.status) << hz << " " << cents;
            EXPECT_EQ(t.state, tuner_state_off) << hz << " " << cents;
        }

        // Without a note the flag decides what is shown: false gives the missing input, true in
        // the next case gives the prompt to pluck a string.
        const TunerTexts silent = tuner_texts(c, std::nullopt, false);
        EXPECT_EQ(silent.note, "--");
        EXPECT_EQ(silent.detail, "no guitar input");
        EXPECT_EQ(silent.state, tuner_state_off);
        EXPECT_FALSE(silent.status);
        const TunerTexts listening = tuner_texts(c, reading("", 0.0f, 0.0f), true);
        EXPECT_EQ(listening.note, "--");
        EXPECT_EQ(listening.detail, "pluck an open string (B1–E6)");
        EXPECT_EQ(listening.state, tuner_state_listening);

        // Narrow: the shorter detail line instead of the status.
        EXPECT_EQ(tuner_line(e2, 400.0f), *e2.status);
        // One unit more than the detail needs at size 11.5 is enough for the detail but not for
        // the longer status.
        EXPECT_EQ(tuner_line(e2, kit::measure_text(e2.detail, 11.5f).x + 1.0f), e2.detail);
    });
}

TEST(UiTunerPanel, OnlyTheModalCountsAPlayingDemoAsSignal) {
    EXPECT_FALSE(tuner_signal(false, true, false, false));
    EXPECT_TRUE(tuner_signal(false, true, false, true));
    EXPECT_TRUE(tuner_signal(true, false, false, false));
    // All four flags are set and the answer is still false, so the third one, which is off in the
    // other cases, outweighs the rest.
    EXPECT_FALSE(tuner_signal(true, true, true, true));
}

TEST(UiTunerPanel, TuningsAndTheNearestStringInLogPitch) {
    EXPECT_EQ(tuning_strings(1)[nearest_string(tuning_strings(1), 74.0f)].name, "D2");
    // 96 Hz is nearer to E2 in hertz, 13.6 from 82.4 against 14 from 110, but the middle in log
    // pitch is about 95.2, so A2 is right.
    EXPECT_EQ(tuning_strings(0)[nearest_string(tuning_strings(0), 96.0f)].name, "A2");
    const TunerString tie[] = {{"low", 100.0f}, {"high", 400.0f}};
    // 200 is one octave from both strings; on such a tie the first one wins.
    EXPECT_EQ(nearest_string(tie, 200.0f), 0u);
    // Index 7 is outside the list and falls back to the standard tuning, for the strings as well
    // as for the shown choice.
    EXPECT_EQ(tuning_strings(7).front().name, "E2");
    EXPECT_EQ(shown_tuning(7), 0);
    EXPECT_EQ(tuning_strings(3).size(), 7u);
    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        const std::array<std::string_view, 4> names = tuning_choices(ui.context());
        EXPECT_EQ(names[0], "Standard E");
        EXPECT_EQ(names[3], "7-Str B");
    });
}

TEST(UiTunerPanel, GaugeStaysDarkInTheLightThemeAndLightsTheZonesByLowerBound) {
    ControlFrame f;
    f.theme = kit::KitTheme::light_preset();
    std::uint8_t tuning = 0;
    // The texts need a context, so a frame is run just to get them, before the frame whose drawing
    // is checked.
    const TunerTexts in_tune = [&] {
        TunerTexts t;
        f.run({}, [&](kit::Ui& ui) { t = tuner_texts(ui.context(), reading("E", 82.41f, 0.0f), true); });
        return t;
    }();
    f.run({}, [&](kit::Ui& ui) { draw_tuner_needle(ui, in_tune, false); });
    EXPECT_TRUE(kit::test::has_color(f.drawn, kit::Color::hex(0x0F121C)));
    EXPECT_FALSE(kit::test::has_color(f.drawn, f.theme.surface));
    // Lit and dim zones share one amber and differ only in alpha, so the alpha is what tells them
    // apart in the drawing.
    const kit::Color lit_amber = kit::scale_alpha(kit::Color::hex(0xF59E0B), 0.98f);
    const kit::Color dim_amber = kit::scale_alpha(kit::Color::hex(0xF59E0B), 0.3f);
    EXPECT_TRUE(kit::test::has_color(f.drawn, lit_amber)) << "the amber zone right of centre starts at 0.09";
    EXPECT_TRUE(kit::test::has_color(f.drawn, dim_amber)) << "the left one starts at -0.35";
    f.run({}, [&](kit::Ui& ui) { draw_tuner_panel(ui, reading("E", 82.41f, 0.0f), tuning, true, true); });
    // Drawing without any input must leave the chosen tuning as it was.
    EXPECT_EQ(tuning, 0);
}

}  // namespace
}  // namespace tv::ui

#include "audio/tuner/tuner.hpp"

#include <numbers>

namespace tv::ui {
namespace {

TEST(UiTunerPanel, ARealSineReadsAsItsStringInTune) {
    std::chrono::steady_clock::time_point now{};
    // Each reading of the clock moves it on by 100 ms, so the analyser's sense of time advances
    // without the test waiting. The lambda refers to now, which therefore has to outlive the
    // analyser.
    audio::TunerAnalyzer analyzer([&] { return now += std::chrono::milliseconds(100); });
    analyzer.set_sample_rate(48000);
    std::vector<float> block(2048);
    // Counts on across the blocks, so the sine has no jump where one block meets the next.
    std::size_t n = 0;
    // Stops at the first reading and gives up after 40 blocks, which is 81920 samples or about 1.7
    // seconds of sound.
    for (int b = 0; b < 40 && !analyzer.current(); ++b) {
        for (float& s : block) s = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 110.0f * (n++) / 48000.0f);
        analyzer.push_samples(block);
    }
    ASSERT_TRUE(analyzer.current());
    const std::optional<engine::TunerReading> shown = analyzer.current();

    ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        const TunerTexts t = tuner_texts(ui.context(), shown, true);
        EXPECT_EQ(t.note, "A2");
        ASSERT_TRUE(t.status);
        // Only the ending is compared, because the measured cents and pitch need not be exact.
        EXPECT_TRUE(t.status->ends_with(" · IN TUNE")) << *t.status;
        const std::span<const TunerString> strings = tuning_strings(0);
        // The label shows the string's own pitch rounded to whole hertz, not the measured one.
        EXPECT_EQ(tuner_string_label(strings[nearest_string(strings, shown->frequency)]), "A2 (110Hz)");
        EXPECT_EQ(tuner_string_label(strings[0]), "E2 (82Hz)");
    });
}

}  // namespace
}  // namespace tv::ui

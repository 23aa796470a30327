#include "../controls_fixture.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/metric_strip.hpp"
#include "kit/controls/progress.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/controls/settings_row.hpp"
#include "kit/controls/split_pane.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace tv::kit {
namespace {

// Every control of the set drawn once in one panel, each with its own salt or id, the
// way a settings page would: no interaction id may repeat in the frame (one that did
// would share hover, focus and animation memory with another control).
TEST(KitControlIds, EveryControlInOnePanelHasItsOwnIds) {
    test::ControlFrame f;
    std::vector<Id> log;
    const Id page = root_id("settings-page");
    bool on = false;
    std::uint64_t chosen = 0;
    float split = NAN;
    const std::array<SegmentItem, 3> items{{{"A"}, {"B"}, {"C"}}};
    auto panel = [&](Ui& ui) {
        Button b;
        b.label = "Save";
        b.show(ui, page.with("save"));
        IconButton{"Close", icons::close}.show(ui, page.with("close"));
        text_button(ui, page.with("retry"), "Retry", 0.0f, Tone::Neutral);
        icon_button_clicked(ui, page.with("dismiss"), true, "Dismiss");
        copy_button_show(ui, page.with("copy-info"), "Copy Info", "Copied", "x");
        status_pill_show(ui, page.with("pill"), f.theme, no_icon, "ok", Tone::Success, 0.0f, true);
        RemovableChip{std::nullopt, "Chip", "Remove", false, true}.show(ui, page.with("chip"));
        checkbox_show(ui, page.with("switch"), {"Switch", on});
        SegmentedControl{std::nullopt, root_id("theme-appearance").value()}.show(ui, items, chosen);
        SegmentedControl{std::nullopt, root_id("theme-accent").value()}.show(ui, items, chosen);
        MetricStrip strip;
        strip.id_source = root_id("status").value();
        strip.text = "Ready";
        metric_strip_show(ui, strip, f.theme);
        SettingsRow::show_with_control(ui, no_icon, "Language", "", [&](Ui& inner) {
            text_button(inner, page.with("language-reset"), "Reset", 0.0f, Tone::Neutral);
        });
        ProgressBar bar;
        bar.id_source = root_id("download").value();
        bar.label = "Download";
        bar.show(ui);
        ImGui::BeginChild("split-host", {400, 100});
        SplitPane{root_id("shell-left").value(), 100.0f, 50.0f, 50.0f}.show(ui, split, nullptr, nullptr);
        ImGui::EndChild();
    };
    f.run({}, panel);  // the settings row learns its control's size and draws again
    detail::allocation_log = &log;
    const FrameOutput out = f.run({}, panel);
    detail::allocation_log = nullptr;
    ASSERT_EQ(out.passes, 1);
    std::map<std::uint32_t, int> seen;
    for (const Id id : log) ++seen[imgui_id(id)];
    EXPECT_GT(log.size(), 20u);
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << "interaction id " << std::hex << id << " repeats";
}

}  // namespace
}  // namespace tv::kit

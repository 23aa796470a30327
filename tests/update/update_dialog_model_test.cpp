/*
 * Checks the update dialog's decisions without drawing anything. Each test builds phase values by
 * hand, passes them with a text table from update_texts_for to free functions, and compares the
 * plain values that come back: tone, icon, content block and footer buttons. The last test turns
 * to the text tables themselves and to the fallback between languages.
 */
#include "update/update_dialog_model.hpp"

#include <gtest/gtest.h>

namespace tv::update {
namespace {

Download release() {
    Download d;
    d.version = "0.2.0";
    d.size = 12345678;
    return d;
}

TEST(UpdateDialog, EachPhaseHasItsLookBlockAndFooter) {
    const UpdateTexts& en = update_texts_for("en");
    struct Case {
        UpdatePhase phase;
        UpdateTone tone;
        UpdateGlyph icon;
        PhaseBlock::Kind block;
        const char* action;  // "" for none
    };
    const Case cases[] = {
        {phase::Idle{}, UpdateTone::Info, UpdateGlyph::CloudDownload, PhaseBlock::Kind::None, "Check for updates"},
        {phase::Checking{}, UpdateTone::Info, UpdateGlyph::CloudDownload, PhaseBlock::Kind::ProgressBar, ""},
        {phase::UpToDate{}, UpdateTone::Success, UpdateGlyph::Success, PhaseBlock::Kind::UpToDateCard, "Check for updates"},
        {phase::Available{release()}, UpdateTone::Info, UpdateGlyph::Download, PhaseBlock::Kind::AvailableCard, "Download update"},
        {phase::Downloading{5, 10}, UpdateTone::Info, UpdateGlyph::Download, PhaseBlock::Kind::ProgressBar, ""},
        {phase::Ready{release(), "/s/x", std::nullopt}, UpdateTone::Info, UpdateGlyph::Download, PhaseBlock::Kind::ReadyCard, "Install update"},
        {phase::Installing{}, UpdateTone::Info, UpdateGlyph::Download, PhaseBlock::Kind::ProgressBar, ""},
        {phase::Done{}, UpdateTone::Success, UpdateGlyph::Success, PhaseBlock::Kind::Callout, ""},
        {phase::Error{"boom"}, UpdateTone::Danger, UpdateGlyph::Failure, PhaseBlock::Kind::Callout, "Check for updates"},
        {phase::Incomplete{}, UpdateTone::Warning, UpdateGlyph::Failure, PhaseBlock::Kind::Callout, "Check for updates"},
    };
    for (const Case& c : cases) {
        // The variant index names the failing phase in the messages; it is the position within
        // UpdatePhase, not the row of this table.
        const std::size_t tag = c.phase.index();
        EXPECT_EQ(phase_look(c.phase).tone, c.tone) << tag;
        EXPECT_EQ(phase_look(c.phase).icon, c.icon) << tag;
        EXPECT_EQ(phase_block(c.phase, en, "0.1.14").kind, c.block) << tag;
        const auto buttons = footer_buttons(c.phase, en, "Close");
        // A phase without an action yields just Close; otherwise the action comes first and Close
        // last. The assertion is fatal because back() on an empty list is undefined.
        ASSERT_EQ(buttons.size(), std::string(c.action).empty() ? 1u : 2u) << tag;
        EXPECT_EQ(buttons.back().label, "Close");
        // Close carries no event, as closing is reported apart from the events.
        EXPECT_FALSE(buttons.back().event.has_value());
        if (buttons.size() == 2) {
            EXPECT_EQ(buttons.front().label, c.action) << tag;
            EXPECT_TRUE(buttons.front().event.has_value()) << tag;
        }
    }
    // The loop shows that some event is present; this shows that the staged path travels from the
    // phase into it.
    const auto install = footer_buttons(phase::Ready{release(), "/s/x", std::nullopt}, en, "Close");
    ASSERT_TRUE(std::holds_alternative<event::Install>(*install.front().event));
    EXPECT_EQ(std::get<event::Install>(*install.front().event).path, "/s/x");
}

TEST(UpdateDialog, BlocksCarryTheirNumbers) {
    const UpdateTexts& en = update_texts_for("en");
    // An unknown total must not turn into a division: 0.0f / 0.0f is NaN, which would fail the
    // equality with 0.
    const PhaseBlock zero = phase_block(phase::Downloading{0, 0}, en, "0.1.14");
    EXPECT_EQ(zero.detail, "0.0 / 0.0 MB");
    EXPECT_EQ(zero.value, 0.0f);
    EXPECT_EQ(zero.id, "uk-download-bar");
    EXPECT_FALSE(zero.busy);
    // 20 of 10 bytes would be a fraction of 2.0, so the bar's value is capped at 1.0.
    EXPECT_EQ(phase_block(phase::Downloading{20, 10}, en, "0.1.14").value, 1.0f);
    const PhaseBlock available = phase_block(phase::Available{release()}, en, "0.1.14");
    // Megabytes are decimal: 12345678 / 1000000 is 12.35, cut to 12.3, while units of 1048576
    // would give 11.8.
    EXPECT_EQ(available.detail, "12.3 MB");
    EXPECT_EQ(available.from_version, "v0.1.14");
    EXPECT_EQ(available.to_version, "v0.2.0");
    // The third member is the failure of an earlier attempt; it adds a notice in front of the
    // card.
    const PhaseBlock failed = phase_block(phase::Ready{release(), "/s/x", "disk full"}, en, "0.1.14");
    ASSERT_EQ(failed.before.size(), 1u);
    EXPECT_EQ(failed.before[0].id, "uk-ready-err");
    EXPECT_EQ(failed.before[0].title, "Update did not complete");
    EXPECT_EQ(failed.before[0].body, "disk full");
    EXPECT_EQ(std::get<event::Reveal>(*failed.reveal).path, "/s/x");
    const PhaseBlock error = phase_block(phase::Error{"boom"}, en, "0.1.14");
    EXPECT_EQ(error.id, "uk-error-callout");
    EXPECT_EQ(error.body, "boom");
    EXPECT_EQ(megabytes_text(12345678), "12.3");
    EXPECT_EQ(megabytes_text(0), "0.0");
    // 0.099999 is rounded up to 0.1; truncation would print 0.0.
    EXPECT_EQ(megabytes_text(99999), "0.1");
    // The width follows the safe area up to 420, so 1000 gives 420, while 100 stays 100 with no
    // lower limit applied.
    for (auto [safe, width] : {std::pair{150.0f, 150.0f}, {300.0f, 300.0f}, {1000.0f, 420.0f}, {100.0f, 100.0f}}) {
        EXPECT_EQ(update_modal_width(safe), width) << safe;
    }
}

TEST(UpdateDialog, EveryLanguageHasAllThirteenTexts) {
    const UpdateTexts& en = update_texts_for("en");
    EXPECT_EQ(&update_texts_for(""), &en);
    // Comparing addresses shows that an unknown code gets the English table itself, not a copy.
    EXPECT_EQ(&update_texts_for("xx"), &en);
    EXPECT_EQ(update_texts_for("de").title(), "Softwareupdate");
    EXPECT_EQ(update_texts_for("de").check_button(), "Nach Updates suchen");
    EXPECT_EQ(en.checking(), "Checking\u2026");
    EXPECT_EQ(en.preparing(), "Preparing installation\u2026");
    for (const char* code : {"zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"}) {
        const UpdateTexts& texts = update_texts_for(code);
        // A different address proves that the code has its own table; with the English fallback
        // the checks for empty texts would pass unnoticed.
        EXPECT_NE(&texts, &en) << code;
        for (std::size_t i = 0; i < texts.text.size(); ++i) EXPECT_FALSE(texts.text[i].empty()) << code << " " << i;
        EXPECT_NE(texts.checking().find("\u2026"), std::string_view::npos) << code;
        EXPECT_NE(texts.title(), en.title()) << code;
    }
}

}  // namespace
}  // namespace tv::update

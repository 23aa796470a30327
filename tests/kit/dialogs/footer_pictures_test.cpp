// Dialog footers in every language at the dialogs' own widths: no two buttons overlap and
// no label is cut, wrapping to more rows where one does not hold them
// (kit-unsaved-<language>.png).

#include "../gl_screen.hpp"

#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/dialogs/confirm_dialog.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::kit {
namespace {

using test::GlScreen;
using test::Pixels;

constexpr int screen_w = 800;
constexpr int screen_h = 600;

// One footer button the dialog has to show: the id under which its rect is logged, and a copy of
// its look from which the natural width is worked out.
struct Expected {
    Id id;
    Button look;
};

// Rebuilds a footer button outside the dialog. Label, size and icon have to match what the dialog
// draws, because the width measured from this copy is compared with the drawn rect.
Button medium(std::string_view label, ButtonVariant v, KitIcon icon = no_icon) {
    Button b;
    b.label = label;
    b.variant = v;
    b.size = ControlSize::Medium;
    b.leading_icon = icon;
    return b;
}

// The position in this list is the number printed in the failure trace, so "dialog 3" is
// ConfirmDelete.
enum class Dialog { UnsavedClosing, UnsavedSwitching, UnsavedNoSave, ConfirmDelete, ConfirmReset };

// Draws the dialog and says which footer buttons it must show, with their looks.
std::vector<Expected> draw(Context& ctx, Dialog which, bool& dont_ask) {
    // Reads the language back from the context, so the test has to write it there before it
    // renders.
    const DialogTexts& t = dialog_texts_for(read_active_language(ctx));
    switch (which) {
        case Dialog::UnsavedClosing:
        case Dialog::UnsavedSwitching:
        case Dialog::UnsavedNoSave: {
            UnsavedChangesDialog d;
            d.subject = which == Dialog::UnsavedSwitching ? UnsavedSubject::switching("Plexi Crunch")
                                                          : UnsavedSubject::closing("Tessarvolind");
            d.save_offered = which != Dialog::UnsavedNoSave;
            d.detail = "Clean Crunch";
            d.second_detail = "3 changes since the last save";
            d.show(ctx);
            // Asks for the labels with the same subject and save flag as the dialog, since two of
            // the ids below are built from the labels and so change with the language.
            const UnsavedTexts w = unsaved_changes_texts(t, d.subject, d.save_offered, false, std::nullopt, std::nullopt,
                                                         std::nullopt);
            const Id footer = d.id.with("dk-unsaved-footer");
            if (d.save_offered)
                return {{footer.with("discard"), medium(w.discard, ButtonVariant::DangerSoft)},
                        {footer.with(w.primary).with("button"), medium(w.primary, ButtonVariant::Primary, icons::save)},
                        {footer.with(w.keep).with("button"), medium(w.keep, ButtonVariant::Secondary)}};
            // With no save on offer, discard is looked up by its label and has the full Danger
            // look; in the three-button footer it has the fixed id "discard" and DangerSoft.
            return {{footer.with(w.keep).with("button"), medium(w.keep, ButtonVariant::Secondary)},
                    {footer.with(w.discard).with("button"), medium(w.discard, ButtonVariant::Danger)}};
        }
        case Dialog::ConfirmDelete:
        case Dialog::ConfirmReset: {
            ConfirmDialog d;
            const bool del = which == Dialog::ConfirmDelete;
            d.kind = del ? ConfirmKind::Delete : ConfirmKind::Reset;
            d.confirm_label = del ? t.delete_action : t.reset_action;
            d.cancel_label = t.cancel;
            d.message = "Clean Crunch";
            d.body = "Tessarvolind";
            // Delete hands over the address of the flag and reset passes null, so the footer is
            // checked with and without it.
            d.show(ctx, del ? &dont_ask : nullptr);
            const Id footer = d.id.with("dk-confirm-footer");
            return {{footer.with(*d.confirm_label).with("button"), medium(*d.confirm_label, del ? ButtonVariant::Danger : ButtonVariant::Primary)},
                    {footer.with(t.cancel).with("button"), medium(t.cancel, ButtonVariant::Secondary)}};
        }
    }
    // Reached just for a value outside the enum, as each listed case returns above.
    return {};
}

// The comparisons are strict, so rects that share an edge do not overlap: x ranges 0 to 100 and
// 100 to 200 fail on 100 < 100.
bool overlap(const Rect& a, const Rect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

class FooterPictures : public ::testing::Test {
public:
    void TestBody() override {
        std::string why;
        const std::unique_ptr<GlScreen> screen = GlScreen::open(screen_w, screen_h, why);
        ASSERT_TRUE(screen) << "no OpenGL screen on the fixture display: " << why;
        KitTheme theme = KitTheme::dark_preset();
        theme.reduce_motion = true;
        int wrapped = 0;
        // Takes the languages as the values 0 to language_count - 1, so the enum has to stay
        // without gaps.
        for (int l = 0; l < language_count; ++l) {
            const auto language = static_cast<Language>(l);
            for (const Dialog which : {Dialog::UnsavedClosing, Dialog::UnsavedSwitching, Dialog::UnsavedNoSave,
                                       Dialog::ConfirmDelete, Dialog::ConfirmReset}) {
                SCOPED_TRACE(std::string(language_code(language)) + " dialog " + std::to_string(static_cast<int>(which)));
                write_active_language(screen->context(), language);
                bool dont_ask = false;
                std::vector<Expected> expected;
                std::vector<float> natural;
                std::vector<std::pair<Id, Rect>> sensed;
                auto ui = [&](Context& ctx) {
                    install_theme(theme, ctx);
                    Ui root(ctx);
                    Painter::current().fill_rect({{0, 0}, {static_cast<float>(screen_w), static_cast<float>(screen_h)}},
                                                 CornerRadii{}, theme.background);
                    // Cleared on each run, so that after the last frame the list holds that
                    // frame's rects and none from an earlier layout.
                    sensed.clear();
                    // A global pointer to a local vector. It is set just around draw and put back
                    // to null, because the vector dies with this turn of the loop and a later
                    // allocation would write through a dangling pointer.
                    detail::allocation_rect_log = &sensed;
                    expected = draw(ctx, which, dont_ask);
                    detail::allocation_rect_log = nullptr;
                    natural.clear();
                    // Measured inside the frame, where a live Ui exists with the same theme and
                    // language as the drawn buttons.
                    for (const Expected& e : expected) natural.push_back(e.look.natural_width(root));
                };
                // Five frames let wrapping and remembered sizes settle; the sixth, below, supplies
                // the rects and the picture.
                for (int i = 0; i < 5; ++i) screen->render(0, 0, 0, ui);
                const Pixels p = screen->render(0, 0, 0, ui);
                // One picture per language is enough to look at; the other four dialogs are
                // checked by their rects alone.
                if (which == Dialog::UnsavedClosing) {
                    const auto path = test::picture_dir() / ("kit-unsaved-" + std::string(language_code(language)) + ".png");
                    ASSERT_TRUE(test::write_png(path, p));
                }
                std::vector<Rect> rects;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    std::optional<Rect> found;
                    // There is no break, so the last rect logged for an id wins.
                    for (const auto& [id, r] : sensed)
                        if (id == expected[i].id) found = r;
                    // A missing button ends the whole test here, because the optional is
                    // dereferenced next.
                    ASSERT_TRUE(found) << "button " << expected[i].look.label;
                    // The whole label: the button is as wide as its content asks.
                    EXPECT_GE(found->width(), natural[i] - 0.5f) << expected[i].look.label;
                    // Filled in the order of the expected buttons, so one index names the same
                    // button in both lists below.
                    rects.push_back(*found);
                }
                for (std::size_t i = 0; i < rects.size(); ++i)
                    for (std::size_t j = i + 1; j < rects.size(); ++j)
                        EXPECT_FALSE(overlap(rects[i], rects[j]))
                            << expected[i].look.label << " and " << expected[j].look.label;
                // A footer has wrapped when some button lies wholly below or above the first: with
                // the first at 500 to 528, one starting at 540 counts, as 540 >= 528. Buttons of
                // unequal height in one row still overlap vertically and do not count.
                bool rows = false;
                for (const Rect& r : rects) rows = rows || r.min.y >= rects[0].max.y || r.max.y <= rects[0].min.y;
                wrapped += rows ? 1 : 0;
            }
        }
        // Goes into the test report as a number and is not checked, so wrapping by itself is no
        // failure.
        RecordProperty("wrapped_footers", std::to_string(wrapped));
    }
};

// With the variable unset the suite is absent from gtest's list, which is how a run without the
// fixture display passes it by.
const bool registered = [] {
    if (std::getenv("TV_KIT_XVFB_STATE") == nullptr) return false;
    ::testing::RegisterTest("KitFooterPictures", "FootersHoldEveryLanguage", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new FooterPictures(); });
    return true;
}();

}  // namespace
}  // namespace tv::kit

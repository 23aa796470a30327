// No value text that rounds to zero carries a minus sign, whatever its unit, its source
// or the interface language.

#include "../kit/controls_fixture.hpp"
#include "common/zero_sign.hpp"
#include "engine/catalogue/control_value.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "studio/tuner_button.hpp"
#include "studio/value_text.hpp"
#include "ui/deck/peak_guard_control.hpp"
#include "ui/panels/master_meter.hpp"
#include "ui/panels/tuner_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tv::ui {
namespace {

// "-0", "−0.0", "-0,00" and the like at the start of a text, with nothing but zeros.
bool starts_with_negative_zero(std::string_view text) {
    std::size_t i = 0;
    // The ASCII minus takes one byte, while U+2212 takes three in UTF-8, so the scan starts after
    // whichever was found. Text with neither sign is never a negative zero.
    if (text.starts_with('-')) i = 1;
    else if (text.starts_with("\u2212")) i = 3;
    else return false;
    // Records that at least one 0 was seen, so a bare "-", "-." or "-inf" does not count as zero.
    bool zero = false;
    for (; i < text.size() && (text[i] == '0' || text[i] == '.' || text[i] == ','); ++i) zero = zero || text[i] == '0';
    // A digit from 1 to 9 where the scan stopped means the value is not zero. "-0.05 dB" stops at
    // the 5 and gives false; "-0.0 dB" stops at the space and gives true.
    return zero && !(i < text.size() && text[i] >= '1' && text[i] <= '9');
}

TEST(UiZeroSign, TheCheckItselfTellsZeroFromSmallValues) {
    for (const std::string_view t : {"-0", "-0.0 dB", "\u22120.00 ms", "-0,0 dB", "-0%", "-0\u00A2"})
        EXPECT_TRUE(starts_with_negative_zero(t)) << t;
    for (const std::string_view t : {"0.0 dB", "-0.05 dB", "-0,5", "-10 dB", "-inf dB", "+0.0 dB", "\u22121 Oct"})
        EXPECT_FALSE(starts_with_negative_zero(t)) << t;
    // The helper keeps every sign that means something.
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {{"-0.0 dB", "0.0 dB"}, {"\u22120", "0"}, {"-0.01 dB", "-0.01 dB"}, {"-1.0", "-1.0"},
                 {"-", "-"},            {"-.", "-."},      {"-inf", "-inf"},         {"", ""}};
    // In these cases the sign is dropped only from a number made wholly of zeros; a lone sign,
    // "-." and "-inf" come back unchanged.
    for (const auto& c : cases) EXPECT_EQ(without_sign_of_zero(std::string(c.in)), c.out) << c.in;
}

TEST(UiZeroSign, NoValueTextThatRoundsToZeroStartsWithAMinus) {
    using engine::ControlUnit;
    // Values just below zero, each of which rounds to zero in every unit's decimals.
    const float below_zero[] = {-0.0f, -1e-6f, -0.0004f, -0.004f};
    // A unit is covered only if it is listed here, so a new ControlUnit needs a new entry.
    const ControlUnit units[] = {ControlUnit::Decibel,   ControlUnit::DecibelFullScale, ControlUnit::Hertz,
                                 ControlUnit::Milliseconds, ControlUnit::Percent,       ControlUnit::Ratio,
                                 ControlUnit::Semitones, ControlUnit::Cents,            ControlUnit::Plain,
                                 ControlUnit::Degrees,   ControlUnit::Metres,           ControlUnit::Octaves,
                                 ControlUnit::Multiplier};
    kit::test::ControlFrame f;
    f.run({}, [&](kit::Ui& ui) {
        kit::Context& ctx = ui.context();
        for (std::size_t l = 0; l < kit::language_count; ++l) {
            // Relies on the Language values running from 0 without gaps up to language_count.
            const auto language = static_cast<kit::Language>(l);
            SCOPED_TRACE(kit::language_code(language));
            // The language is set in the context as well as in the catalog, because some text
            // functions below take one and some the other.
            kit::write_active_language(ctx, language);
            const kit::Catalog catalog = kit::studio_catalog(language);
            std::vector<std::string> texts;
            for (const ControlUnit unit : units) {
                const engine::ControlDescriptor d{engine::ContinuousShape{unit, false, true, -10.0f, 10.0f}, "k", "K",
                                                  0.0f, false, 0};
                for (const float v : below_zero) texts.push_back(studio::localize_value_text(catalog, d.format_value(v)));
            }
            for (const float v : below_zero) {
                // With three decimals -0.004 still has a nonzero digit, so its minus sign is right
                // and the check lets it through.
                for (const std::uint16_t decimals : {0, 1, 2, 3})
                    texts.push_back(studio::localize_value_text(catalog, kit::format_number(v, decimals, "dB", true)));
                texts.push_back(master_level_text(ctx, v));
                texts.push_back(gain_reduction_text(ctx, v));
                texts.push_back(peak_text(ctx, v, false));
                texts.push_back(peak_text(ctx, v, true));
                for (std::uint8_t control = 0; control < 4; ++control) {
                    texts.push_back(fx::peak_guard_control_text(control, true, v));
                    // This function takes a slider position, so the value is first converted; the
                    // line above passes the value itself.
                    texts.push_back(peak_guard_value_text(ctx, control, false, fx::peak_guard_position_from_value(control, v)));
                }
            }
            // The tuner: cents that round to zero from either side.
            for (const float cents : {-0.0f, -0.3f, -0.5f, 0.3f}) {
                studio::TunerButton b;
                b.note = "A4";
                b.cents = cents;
                const std::string reading = studio::tuner_reading(b).reading;
                // The reading is compared whole, which already rules out a sign, so unlike the
                // detail text it is not added to texts.
                EXPECT_EQ(reading, "A4 0\u00A2") << cents;
                const TunerTexts t = tuner_texts(ctx, engine::TunerReading{.note = "A", .frequency = 440.0f, .octave = 4, .cents = cents, .confidence = 1.0f}, true);
                texts.push_back(t.detail);
                EXPECT_TRUE(t.detail.starts_with("0\u00A2")) << t.detail;
            }
            // Values set by hand keep an explicit minus sign from the unit localiser too.
            texts.push_back(studio::localize_value_text(catalog, "\u22120.0 dB"));
            texts.push_back(studio::localize_value_text(catalog, "-0.00 ms"));
            // Checked once per language, after every source has added its texts; the trace above
            // names the language on failure.
            for (const std::string& t : texts) EXPECT_FALSE(starts_with_negative_zero(t)) << t;
        }
        // Restores English, since the loop leaves its last language active in the context.
        kit::write_active_language(ctx, kit::Language::English);
    });
}

}  // namespace
}  // namespace tv::ui

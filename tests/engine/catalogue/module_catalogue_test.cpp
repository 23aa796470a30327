/*
 * Checks the table of module kinds: its order, lookups, texts and the rules its control rows must
 * keep. A kind's number is its index in the table, and lookups by enum value or key must lead to
 * that same row. Other tests then walk the rows and test what the value mapping relies on, such as
 * defaults inside their domain and positive log minimums. The last compares controls with the node
 * parameters that receive their values unconverted.
 */
#include "engine/catalogue/module_catalogue.hpp"
#include "fx/core/parameter_descriptor.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace tv::engine {
namespace {

TEST(ModuleCatalogue, HoldsEveryKindInOrderWithItsControlCount) {
    // Control counts per kind 0..20.
    constexpr std::size_t expected[] = {6, 18, 4, 4, 7, 10, 5, 10, 7, 4, 18, 18, 4, 11, 11, 4, 13, 16, 18, 38, 17};
    const auto rows = module_catalogue();
    // Stops the test on a wrong size, since the loop reads the expected counts by row index.
    ASSERT_EQ(rows.size(), 21u);
    std::size_t total = 0;
    std::set<std::string_view> keys;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].key);
        // A row inserted in the middle would shift the numbers of those after it and fail here.
        EXPECT_EQ(rows[k].kind, k);
        // Addresses are compared, so a lookup that returned an equal copy would not pass.
        EXPECT_EQ(&module_kind_info(static_cast<ModuleKind>(k)), &rows[k]);
        EXPECT_EQ(rows[k].controls.size(), expected[k]);
        EXPECT_NE(rows[k].make, nullptr) << "a row without its factory";
        EXPECT_LE(rows[k].controls.size(), max_module_controls);
        EXPECT_LE(rows[k].stage, 3);
        // The insert reports false when the key is already in the set.
        EXPECT_TRUE(keys.insert(rows[k].key).second) << "duplicate kind key";
        EXPECT_EQ(lookup_module_kind(rows[k].key), &rows[k]);
        total += rows[k].controls.size();
    }
    EXPECT_EQ(total, 243u);
    // The constant is kept apart from the rows, so it has to change whenever a control is added or
    // removed.
    EXPECT_EQ(total, catalogue_control_count);
}

TEST(ModuleCatalogue, RowsHaveTextsColoursAndDefaultSwitches) {
    // The set holds kind numbers. Both directions are tested: a listed kind must start switched
    // on, and one not listed must start off.
    const std::set<std::size_t> on_by_default = {0, 1, 5, 8, 14, 15};
    for (const auto& row : module_catalogue()) {
        SCOPED_TRACE(row.key);
        EXPECT_FALSE(row.name.empty());
        EXPECT_FALSE(row.description.empty());
        // Must stop the test on failure, as the lines below read the first character and cut it
        // off. The form is # and six hex digits in lower case, such as #f0b57b.
        ASSERT_EQ(row.colour.size(), 7u);
        EXPECT_EQ(row.colour[0], '#');
        for (char c : row.colour.substr(1)) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << row.colour;
        EXPECT_EQ(row.default_enabled, on_by_default.count(row.kind) == 1);
    }
    EXPECT_EQ(module_kind_info(ModuleKind::Amp).name, "Tube Amp Head");
    EXPECT_EQ(module_kind_info(ModuleKind::Limiter).name, "Peak Guard");
    EXPECT_EQ(module_kind_info(ModuleKind::HarmonicTremolo).colour, "#f0b57b");
}

TEST(ModuleCatalogue, ControlsAreWellFormed) {
    for (const auto& row : module_catalogue()) {
        // The set is new for each row, so two kinds may use the same control key.
        std::set<std::string_view> keys;
        for (const auto& d : row.controls) {
            SCOPED_TRACE(std::string(row.key) + "/" + std::string(d.key));
            EXPECT_TRUE(keys.insert(d.key).second) << "duplicate control key";
            EXPECT_FALSE(d.label.empty());
            EXPECT_LE(d.presentation, 6);
            // Defaults lie inside the domain, so clamping leaves them alone.
            EXPECT_EQ(d.clamp(d.default_value), d.default_value);
            if (const auto* c = d.choice()) {
                // With one label, the division by the last index that places a choice between 0
                // and 1 would be by zero.
                EXPECT_GE(c->labels.size(), 2u);
                EXPECT_EQ(d.default_value, std::round(d.default_value));
                EXPECT_FALSE(d.off_at_default);
                // Selectors: every choice of three or more labels.
                if (c->labels.size() >= 3) {
                    // This does not hold the other way round: a choice of two labels may be a
                    // selector as well.
                    EXPECT_EQ(d.presentation, presentation_selector);
                }
                for (auto label : c->labels) EXPECT_FALSE(label.empty());
            } else {
                const auto& s = *d.continuous();
                EXPECT_LE(s.min, s.max);
                EXPECT_LE(static_cast<int>(s.unit), 12);
                if (s.log) {
                    // The mapping uses the ratio of the ends, which zero or a negative minimum
                    // would break.
                    EXPECT_GT(s.min, 0.0f) << "a log range needs a positive minimum";
                }
                // "Off" sits at one end of the range.
                if (d.off_at_default) {
                    // The end may be either one: a low cut is off at its lowest value, while the
                    // compressor's range is off at its highest, 48.
                    EXPECT_TRUE(d.default_value == s.min || d.default_value == s.max);
                }
                // Kinds from this number on may use just presentation 0 for their continuous
                // controls. Choices are not bound by this.
                if (row.kind >= first_generation_kind_count) {
                    EXPECT_EQ(d.presentation, 0);
                }
                // Limits where a fader may appear, without demanding that the boost row has one.
                if (d.presentation == presentation_fader) {
                    EXPECT_EQ(row.key, "boost");
                }
                if (d.presentation == 1) {
                    EXPECT_EQ(row.key, "amp");
                }
            }
        }
    }
}

TEST(ModuleCatalogue, LooksUpKindsAndControlsByExactKey) {
    ASSERT_NE(lookup_module_kind("gate"), nullptr);
    EXPECT_EQ(lookup_module_kind("gate")->kind, 0);
    EXPECT_EQ(lookup_module_kind("pattern-delay")->kind, 19);
    // Keys match exactly: another case, an empty key or a trailing space finds nothing.
    EXPECT_EQ(lookup_module_kind("Gate"), nullptr);
    EXPECT_EQ(lookup_module_kind(""), nullptr);
    EXPECT_EQ(lookup_module_kind("gate "), nullptr);

    const auto& comp = module_kind_info(ModuleKind::Comp);
    // The result is an index into the row's controls, and the same key can stand at 13 in one kind
    // and at 3 in another.
    EXPECT_EQ(comp.find_param("range"), 13u);
    EXPECT_EQ(module_kind_info(ModuleKind::Gate).find_param("range"), 3u);
    EXPECT_EQ(comp.find_param("Range"), std::nullopt);
    EXPECT_EQ(comp.find_param(""), std::nullopt);
    ASSERT_NE(comp.param_by_key("circuit"), nullptr);
    EXPECT_EQ(comp.param_by_key("circuit")->label, "Circuit");
    EXPECT_EQ(comp.param_by_key("nope"), nullptr);
    // Index 37 is the last of this kind's 38 controls, so the search is shown to reach the end.
    EXPECT_EQ(module_kind_info(ModuleKind::PatternDelay).find_param("h_pan"), 37u);
}

TEST(ModuleCatalogue, SpotChecksOfRanges) {
    const auto& pd_highcut = *module_kind_info(ModuleKind::PatternDelay).param_by_key("highcut");
    // The range starts at 0, which a log scale could not take. With no "off" mark, its default of
    // 0 is shown as a frequency.
    EXPECT_FALSE(pd_highcut.continuous()->log);
    EXPECT_FALSE(pd_highcut.off_at_default);
    EXPECT_EQ(pd_highcut.continuous()->min, 0.0f);
    EXPECT_EQ(pd_highcut.continuous()->max, 20000.0f);
    EXPECT_EQ(pd_highcut.default_value, 0.0f);

    const auto& ch_lowcut = *module_kind_info(ModuleKind::Chorus).param_by_key("lowcut");
    EXPECT_FALSE(ch_lowcut.continuous()->log);
    EXPECT_EQ(ch_lowcut.continuous()->max, 2400.0f);
    EXPECT_EQ(ch_lowcut.default_value, 105.0f);

    struct ChoiceDefault {
        ModuleKind kind;
        std::string_view key;
        float index;
        std::string_view label;
    };
    // Index and label are checked together, so reordering the labels is caught even if the default
    // index stays: voices index 2 must read "3".
    const ChoiceDefault cases[] = {
        {ModuleKind::Cab, "model", 4, "Twin 2×12"},
        {ModuleKind::Chorus, "voices", 2, "3"},
        {ModuleKind::Chorus, "cycle", 2, "1 Bar"},
        {ModuleKind::Delay, "mode", 1, "Tape"},
        {ModuleKind::Reverb, "space", 1, "Plate"},
        {ModuleKind::PatternDelay, "source", 2, "C"},
    };
    for (const auto& c : cases) {
        const auto* d = module_kind_info(c.kind).param_by_key(c.key);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->default_value, c.index) << c.key;
        EXPECT_EQ(d->format_value(d->default_value), c.label) << c.key;
    }
    // Two-label choices drawn as selectors rather than switches.
    EXPECT_EQ(module_kind_info(ModuleKind::Chorus).param_by_key("engine")->presentation, presentation_selector);
    EXPECT_EQ(module_kind_info(ModuleKind::Phaser).param_by_key("polarity")->presentation, presentation_selector);
    EXPECT_EQ(module_kind_info(ModuleKind::Amp).param_by_key("bright")->presentation, presentation_switch);
}

// A graph-backed kind hands control i to its node's parameter i unconverted, so the
// two tables must agree on every range and default.
TEST(ModuleCatalogue, GraphBackedRowsAgreeWithTheirNodeParameters) {
    std::size_t graph_kinds = 0;
    for (const auto& row : module_catalogue()) {
        if (!row.graph_node) continue;
        ++graph_kinds;
        const auto node = fx::descriptor_rows(*row.graph_node);
        // Both tables are read by the same index below, so a difference in length ends the test.
        ASSERT_EQ(node.size(), row.controls.size()) << row.key;
        for (std::size_t i = 0; i < node.size(); ++i) {
            const ControlDescriptor& c = row.controls[i];
            const float lo = c.continuous() ? c.continuous()->min : 0.0f;
            // A choice spans 0 to its last index, so three labels must meet a node maximum of 2.
            const float hi = c.continuous() ? c.continuous()->max : static_cast<float>(c.choice()->labels.size() - 1);
            // Node values are narrowed to float first. A decimal such as 0.1 differs between float
            // and double, and comparing in double would fail on equal settings.
            EXPECT_EQ(static_cast<float>(node[i].max), hi) << row.key << " " << c.key;
            if (c.off_at_default) {
                // The control's "off" reaches the node as 0, which its range must take.
                EXPECT_EQ(node[i].min, 0.0) << row.key << " " << c.key;
                // The lower end and default are skipped because the node sees 0 for "off", which
                // need not equal the control's own numbers.
                continue;
            }
            EXPECT_EQ(static_cast<float>(node[i].min), lo) << row.key << " " << c.key;
            EXPECT_EQ(static_cast<float>(node[i].default_value), c.default_value) << row.key << " " << c.key;
        }
    }
    // Without this count the test would pass having compared nothing if the rows lost their node
    // links.
    EXPECT_EQ(graph_kinds, 5u);
}

}  // namespace
}  // namespace tv::engine

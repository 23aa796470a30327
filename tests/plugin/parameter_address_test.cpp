/*
 * Checks the mapping between the host's numeric parameter ids and the rack fields behind them, and
 * the normalized 0 to 1 values that travel through it. An id decodes to an address, the address
 * encodes back to the id, and reads and writes of a rack go through the same decoding. Literal ids
 * pin the layout, so moving a listed parameter fails here. A grown copy of the catalogue then
 * shows where the ids of a further module kind land.
 */
#include "plugin/parameter_address.hpp"

#include "engine/catalogue/module_catalogue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tv::plugin {
namespace {

using engine::ModuleKind;
using K = ModuleKind;
using A = ParameterAddress;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The ids sit on both sides of the seams between blocks. Pattern Delay starts at 215 with its
// switch, so control 37 is 215 + 1 + 37 = 253 and Harmonic Tremolo follows at 254. A kind's
// controls need not be contiguous: the Phaser's control 5 is id 202, straight after the last
// Rotary control.
TEST(ParameterAddress, EdgeIdsDecodeAndTitleExactly) {
    struct Case {
        std::uint32_t id;
        ParameterAddress address;
        const char* title;
    };
    const Case cases[] = {
        {0, A::module_enabled(K::Gate), "Noise Gate / Enabled"},
        {110, A::module_control(K::Limiter, 3), "Peak Guard / Style"},
        {111, A::of(ParameterTag::MasterLevel), "Master / Level"},
        {114, A::of(ParameterTag::MasterBypass), "Master / Bypass"},
        {115, A::module_control(K::Delay, 6), "Stereo Delay / L/R Offset"},
        {147, A::module_control(K::Chorus, 17), "Dimension Chorus / Wet Gain"},
        {148, A::peak_guard_detail(0), "Master / Peak Guard / Ceiling"},
        {151, A::peak_guard_detail(3), "Master / Peak Guard / Auto Release"},
        {152, A::module_enabled(K::DynamicEq), "Dynamic EQ / Enabled"},
        {201, A::module_control(K::Rotary, 17), "Rotary Speaker / Wet Trim"},
        {202, A::module_control(K::Phaser, 5), "Analog Phaser / Phaser Engine"},
        {214, A::module_control(K::Phaser, 17), "Analog Phaser / Wet Trim"},
        {215, A::module_enabled(K::PatternDelay), "Pattern Delay / Enabled"},
        {253, A::module_control(K::PatternDelay, 37), "Pattern Delay / H pan"},
        {254, A::module_enabled(K::HarmonicTremolo), "Harmonic Tremolo / Enabled"},
        {271, A::module_control(K::HarmonicTremolo, 16), "Harmonic Tremolo / Recovery"},
        {112, A::of(ParameterTag::MasterPeakGuard), "Master / Peak Guard"},
        {113, A::of(ParameterTag::MasterTempo), "Master / Tempo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(A::from_id(c.id), c.address);
        EXPECT_EQ(parameter_title(c.id), c.title);
    }
}

TEST(ParameterAddress, EveryIdRoundTripsAndLaterIdsAreInvalid) {
    // This count leaves out the program change, which has id 272 and is included in
    // host_parameter_total.
    EXPECT_EQ(host_parameter_count(), 272);
    std::size_t enabled = 0;
    std::size_t controls = 0;
    for (std::uint32_t id = 0; id < 272; ++id) {
        const auto a = A::from_id(id);
        ASSERT_NE(a.tag, ParameterTag::Invalid) << id;
        // Encoding back to the same id proves that no two ids share an address, which the totals
        // after the loop rely on.
        EXPECT_EQ(A::to_id(a), id);
        if (a.tag == ParameterTag::ModuleEnabled) ++enabled;
        if (a.tag == ParameterTag::ModuleControl) {
            ++controls;
            EXPECT_LT(a.index, engine::module_kind_info(a.module_kind()).controls.size()) << id;
        }
    }
    // Every kind once and every catalogue control once.
    EXPECT_EQ(enabled, engine::module_kind_count);
    EXPECT_EQ(controls, engine::catalogue_control_count);
    // 272 belongs to the program change, so as a rack address it is as invalid as the ids beyond
    // it. Such ids get a dash for a title and 0 for a value, so callers need no check of their own
    // before asking.
    for (std::uint32_t id : {272u, 273u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(A::from_id(id).tag, ParameterTag::Invalid);
        EXPECT_EQ(parameter_title(id), "\u2014");
        EXPECT_EQ(parameter_normalized_from_rack(id, engine::RackState::make_default()), 0.0f);
        EXPECT_EQ(parameter_default_normalized(id), 0.0f);
    }
    EXPECT_EQ(A::to_id(A{}), std::nullopt);
    // A control index without a parameter gives no id, not the id of whatever comes next in the
    // list.
    EXPECT_EQ(A::to_id(A::module_control(K::Gate, 6)), std::nullopt);
    EXPECT_TRUE(parameter_is_bypass(114));
    EXPECT_FALSE(parameter_is_bypass(113));
    EXPECT_EQ(first_generation_param_count(K::Comp), 7u);
    EXPECT_EQ(first_generation_param_count(K::DynamicEq), 0u);
}

// A kind added after the program change: every id listed today keeps its place, the
// program change keeps 272, and the new kind's switch and controls take the ids past it.
TEST(ParameterAddress, ALaterKindTakesIdsPastTheProgramChange) {
    using engine::catalogue_rows::kCatalogue;
    struct Listed {
        ParameterAddress address;
        std::uint16_t format;
    };
    // Collects the listing in callback order, so the position in the vector is the host id.
    const auto listing = [](std::span<const engine::ModuleKindInfo> rows) {
        std::vector<Listed> out;
        list_host_parameters(rows, [&](ParameterAddress a, std::uint16_t f) { out.push_back({a, f}); });
        return out;
    };
    const auto today = listing(kCatalogue);
    ASSERT_EQ(today.size(), 272u);
    EXPECT_EQ(program_change_param_id, 272u);
    EXPECT_EQ(host_parameter_total, 273);
    EXPECT_FALSE(is_rack_parameter(272));
    EXPECT_TRUE(is_rack_parameter(271));

    static constexpr engine::ControlDescriptor trial_controls[] = {
        engine::catalogue_rows::continuous("depth", "Depth", engine::ControlUnit::Percent, 0.0f, 1.0f, 0.5f, 0, 0),
        engine::catalogue_rows::continuous("rate", "Rate", engine::ControlUnit::Hertz, 0.1f, 8.0f, 1.0f, 0, 0),
    };
    std::vector<engine::ModuleKindInfo> rows(std::begin(kCatalogue), std::end(kCatalogue));
    // Starting from a real row keeps valid values in the fields that are not replaced below.
    engine::ModuleKindInfo trial = rows.back();
    // The kind's number is its row index, so it has to be taken before the row is appended.
    trial.kind = static_cast<std::uint8_t>(rows.size());
    trial.controls = trial_controls;
    trial.graph_node = std::nullopt;
    // The block number is what sends the new kind past id 272, and the format is the one expected
    // at the reserved place further down.
    trial.host = {.unit = 23, .later_block = first_block_past_program_change, .since_format = 10};
    rows.push_back(trial);

    const auto grown = listing(rows);
    // 272 of today's ids, the reserved program change place, one switch and two controls make 276,
    // so the last id is 275.
    ASSERT_EQ(grown.size(), today.size() + 1 + 1 + std::size(trial_controls));
    EXPECT_EQ(find_program_change_id(rows), 272u);
    for (std::size_t id = 0; id < today.size(); ++id) {
        EXPECT_EQ(grown[id].address, today[id].address) << id;
        EXPECT_EQ(grown[id].format, today[id].format) << id;
    }
    // The program change's place holds no rack parameter, and is stored only by the new format.
    EXPECT_EQ(grown[272].address.tag, ParameterTag::Invalid);
    EXPECT_EQ(grown[272].format, 10);
    const auto new_kind = static_cast<ModuleKind>(trial.kind);
    EXPECT_EQ(grown[273].address, A::module_enabled(new_kind));
    EXPECT_EQ(grown[274].address, A::module_control(new_kind, 0));
    EXPECT_EQ(grown[275].address, A::module_control(new_kind, 1));
    // No address stands twice.
    for (std::size_t i = 0; i < grown.size(); ++i) {
        for (std::size_t j = i + 1; j < grown.size(); ++j) EXPECT_FALSE(grown[i].address == grown[j].address) << i << " " << j;
    }
}

TEST(ParameterAddress, DefaultsMatchTheDefaultRack) {
    const auto rack = engine::RackState::make_default();
    // Compares two routes to a default: asking for it by id, and reading the field of a default
    // rack. The tolerance leaves room for float rounding.
    for (std::uint32_t id = 0; id < 272; ++id) {
        EXPECT_NEAR(parameter_default_normalized(id), parameter_normalized_from_rack(id, rack), 1e-6f) << id;
    }
    // Level runs from -24 to 12 dB, so 0 dB is 24 / 36. Tempo runs from 40 to 260 BPM, so 120 is
    // 80 / 220.
    EXPECT_EQ(parameter_default_normalized(111), 0.6666667f);
    EXPECT_EQ(parameter_default_normalized(113), 0.36363637f);
    EXPECT_EQ(parameter_default_normalized(112), 1.0f);
    EXPECT_EQ(parameter_default_normalized(114), 0.0f);
}

TEST(ParameterAddress, ApplyNormalizedWritesTheAddressedField) {
    auto rack = engine::RackState::make_default();
    const std::uint32_t delay_on = *A::to_id(A::module_enabled(K::Delay));
    // A switch turns on at exactly 0.5 and is off just below it.
    apply_normalized_to_rack(delay_on, rack, 0.5f);
    EXPECT_TRUE(rack.module(K::Delay).enabled);
    apply_normalized_to_rack(delay_on, rack, 0.4999f);
    EXPECT_FALSE(rack.module(K::Delay).enabled);

    // NaN drops the level to the bottom of its range, and 2.0 is held to 1.0, which is 12 dB.
    apply_normalized_to_rack(111, rack, kNaN);
    EXPECT_EQ(rack.master.level_db, -24.0f);
    apply_normalized_to_rack(111, rack, 2.0f);
    EXPECT_EQ(rack.master.level_db, 12.0f);
    apply_normalized_to_rack(113, rack, 0.0f);
    EXPECT_EQ(rack.master.tempo_bpm, 40.0f);

    apply_normalized_to_rack(148, rack, 0.0f);
    EXPECT_EQ(rack.master.guard.ceiling_db, -18.0f);
    // NaN does not land on the bottom of the range for the ceiling, as it does for the level: the
    // result is -0.445528, not -18.
    apply_normalized_to_rack(148, rack, kNaN);
    EXPECT_EQ(rack.master.guard.ceiling_db, -0.445528f);
    apply_normalized_to_rack(149, rack, 1.0f);
    EXPECT_FLOAT_EQ(rack.master.guard.release_ms, 1000.0f);

    apply_normalized_to_rack(114, rack, 0.9f);
    EXPECT_TRUE(rack.master.bypass);
    apply_normalized_to_rack(112, rack, 0.1f);
    EXPECT_FALSE(rack.master.peak_guard_enabled);

    // A control write clamps the value it writes and touches nothing else of the rack:
    // callers hand in clamped racks, and clamping all of it on every write cost the audio
    // thread and every editor snapshot the whole rack's clamps per parameter.
    const A control = A::from_id(1);
    ASSERT_EQ(control.tag, ParameterTag::ModuleControl);
    const auto& descriptor = engine::module_kind_info(control.module_kind()).controls[control.index];
    const auto untouched = rack;
    apply_normalized_to_rack(1, rack, 0.3f);
    EXPECT_EQ(rack.module(control.module_kind()).values[control.index],
              descriptor.clamp(descriptor.from_normalized(0.3f)));
    // The expected rack is the earlier copy plus the one written value, so a change to another
    // field breaks the equality.
    auto expected = untouched;
    expected.module(control.module_kind()).values[control.index] = rack.module(control.module_kind()).values[control.index];
    EXPECT_TRUE(rack == expected);

    const auto before = rack;
    // An id without a rack field must leave the rack as it was.
    apply_normalized_to_rack(272, rack, 1.0f);
    EXPECT_EQ(rack, before);
}

TEST(ParameterAddress, NormalizePlainValue) {
    struct Case {
        ParameterAddress address;
        float plain;
        float expected;
    };
    const auto& gate0 = engine::module_kind_info(K::Gate).controls[0];
    // Plain values are clamped before scaling: 0 dB gives (0 + 24) / 36, while 100 dB gives 1.
    // Tempo 150 gives (150 - 40) / 220 = 0.5. Switches use the same 0.5 threshold as normalized
    // writes. A control index past the Gate's list and a NaN level both give 0, but the empty
    // address hands its 1.0 back.
    const Case cases[] = {
        {A::of(ParameterTag::MasterLevel), 0.0f, 24.0f / 36.0f},
        {A::of(ParameterTag::MasterLevel), 100.0f, 1.0f},
        {A::of(ParameterTag::MasterTempo), 150.0f, 0.5f},
        {A::of(ParameterTag::MasterBypass), 0.5f, 1.0f},
        {A::of(ParameterTag::MasterPeakGuard), 0.49f, 0.0f},
        {A::module_enabled(K::Gate), 1.0f, 1.0f},
        {A::peak_guard_detail(2), 50.0f, 0.5f},
        {A::module_control(K::Gate, 0), gate0.default_value, gate0.to_normalized(gate0.default_value)},
        {A::module_control(K::Gate, 30), 1.0f, 0.0f},
        {A::of(ParameterTag::MasterLevel), kNaN, 0.0f},
        {A{}, 1.0f, 1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(normalize_plain_value(c.address, c.plain), c.expected);
}

}  // namespace
}  // namespace tv::plugin

/*
 * Checks the factory rig table, the racks built from it, and the lookups by name, category and
 * source tag. The first name stands for the default rack and has no definition, so definitions run
 * one behind the names. One case walks the whole table and compares each listed setting with the
 * catalogue and with the finished rack, while the spot checks pin chosen values, including base
 * settings that a rig leaves alone or overrides.
 */
#include "engine/rigs/factory_rigs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tv::engine {
namespace {

using K = ModuleKind;

TEST(FactoryRigs, NamesInDisplayOrder) {
    const auto names = factory_rig_names();
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(names[0], "Crystal Studio Clean");
    EXPECT_EQ(names[1], "80s Chorus Clean");
    EXPECT_EQ(names[12], "5150 Modern Chug");
    EXPECT_EQ(names[35], "Lo-Fi Bedroom Tape");
    // A set drops repeats, so equal sizes mean that no name occurs twice; a repeated name would
    // make lookup by name ambiguous.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    ASSERT_EQ(factory_rig_definitions().size(), 35u);
    for (std::size_t i = 0; i < factory_rig_definitions().size(); ++i) {
        // The offset of one skips the default rack: definition 0 belongs to names[1], definition
        // 34 to names[35].
        EXPECT_EQ(factory_rig_definitions()[i].name(), names[i + 1]);
    }
}

TEST(FactoryRigs, TheFirstIsTheDefaultRack) {
    const auto rack = factory_preset_by_name("Crystal Studio Clean");
    ASSERT_TRUE(rack);
    EXPECT_EQ(*rack, RackState::make_default());
    for (K k : {K::Gate, K::Comp, K::Amp, K::Cab, K::Reverb, K::Limiter}) EXPECT_TRUE(rack->module(k).enabled);
}

// Every definition names real controls with in-range values, and its rack switches on
// exactly the listed modules plus the limiter, keeps the default chain and stores each
// listed value.
TEST(FactoryRigs, EveryRigBuilds) {
    for (const auto& definition : factory_rig_definitions()) {
        SCOPED_TRACE(std::string(definition.name()));
        const auto rack = factory_preset_by_name(definition.name());
        ASSERT_TRUE(rack);
        EXPECT_EQ(*rack, build_factory_rack(definition)) << "already sanitised";
        EXPECT_EQ(rack->chain, ChainOrder::default_chain());
        EXPECT_TRUE(rack->master.peak_guard_enabled);
        EXPECT_EQ(rack->master.level_db, 0.0f);
        // A definition without a tempo gets 120, the same value the default rack has.
        EXPECT_EQ(rack->master.tempo_bpm, definition.tempo_bpm().value_or(120.0f));

        // The limiter is put in beforehand because it must be on in each of these racks whether or
        // not the definition lists it.
        std::set<K> listed = {K::Limiter};
        std::set<K> seen;
        for (const auto& entry : definition.modules()) {
            // insert reports false in second when the kind is already in the set, which is how a
            // repeated entry shows up.
            EXPECT_TRUE(seen.insert(entry.kind()).second) << "module listed twice";
            listed.insert(entry.kind());
            const auto& info = module_kind_info(entry.kind());
            EXPECT_FALSE(entry.settings().empty());
            for (const auto& s : entry.settings()) {
                SCOPED_TRACE(std::string(info.key) + "/" + std::string(s.key));
                const auto* d = info.param_by_key(s.key);
                // Has to stop the test here, since the descriptor is dereferenced on the next
                // line.
                ASSERT_NE(d, nullptr);
                // Clamping must change nothing. This catches values outside the range and also
                // fractions given to a choice control, which clamping would round.
                EXPECT_EQ(d->clamp(s.value), s.value) << "value outside the control's domain";
                EXPECT_EQ(rack->module(entry.kind()).get_param(info, s.key), s.value);
            }
        }
        // Goes over all kinds, not just the listed ones, so a module left on from the default rack
        // is caught as well.
        for (std::size_t k = 0; k < module_kind_count; ++k) {
            const auto kind = static_cast<K>(k);
            EXPECT_EQ(rack->module(kind).enabled, listed.count(kind) == 1) << module_kind_info(kind).key;
        }
    }
}

TEST(FactoryRigs, SpotChecks) {
    const auto gate_info = module_kind_info(K::Gate);
    const auto edge = *factory_preset_by_name("Edge of Breakup");
    EXPECT_FALSE(edge.module(K::Gate).enabled);
    // The gate is off but still carries the rig's settings: switch and values are stored
    // independently, so turning it on later brings these values into play.
    EXPECT_EQ(edge.module(K::Gate).get_param(gate_info, "threshold"), -46.0f);
    EXPECT_EQ(edge.module(K::Gate).get_param(gate_info, "mode"), 1.0f);
    EXPECT_EQ(edge.module(K::Gate).get_param(gate_info, "hpf"), 140.0f);
    // Base settings of the amp and cab that the rig does not override.
    EXPECT_EQ(edge.module(K::Amp).get_param(module_kind_info(K::Amp), "presence"), 2.0f);
    EXPECT_EQ(edge.module(K::Cab).get_param(module_kind_info(K::Cab), "high_cut"), 6600.0f);
    EXPECT_EQ(edge.module(K::Limiter).get_param(module_kind_info(K::Limiter), "ceiling"), -0.5f);
    // Untouched kinds keep catalogue defaults.
    EXPECT_EQ(edge.module(K::Rotary), [] {
        auto slot = default_module_state(K::Rotary);
        slot.enabled = false;
        return slot;
    }());

    const auto djent = *factory_preset_by_name("Djent Precision");
    EXPECT_TRUE(djent.module(K::Gate).enabled);
    EXPECT_EQ(djent.module(K::Gate).get_param(gate_info, "mode"), 2.0f);
    EXPECT_EQ(djent.module(K::Gate).get_param(gate_info, "range"), 96.0f);
    EXPECT_EQ(djent.module(K::Eq).get_param(module_kind_info(K::Eq), "b320"), -2.4f);
    // A base setting the rig overrides.
    EXPECT_EQ(djent.module(K::Cab).get_param(module_kind_info(K::Cab), "resonance"), 2.2f);

    const auto dropc = *factory_preset_by_name("Drop-C Deathcore");
    EXPECT_TRUE(dropc.module(K::Pitch).enabled);
    EXPECT_EQ(dropc.module(K::Pitch).get_param(module_kind_info(K::Pitch), "semitones"), -2.0f);

    const auto frozen = *factory_preset_by_name("Frozen Pad Drone");
    EXPECT_EQ(frozen.module(K::Reverb).get_param(module_kind_info(K::Reverb), "freeze"), 1.0f);
    EXPECT_FALSE(frozen.module(K::Gate).enabled);

    struct Tempo {
        std::string_view name;
        float bpm;
    };
    // The last two entries expect 120: one rig relies on the default tempo and the other is the
    // default rack itself.
    for (const auto& t : {Tempo{"Doom Sludge Fuzz", 78}, Tempo{"Thrash Bay Area", 185}, Tempo{"Djent Precision", 136},
                          Tempo{"Nu-Metal Bounce", 104}, Tempo{"Liquid Solo Lead", 120}, Tempo{"Crystal Studio Clean", 120}}) {
        EXPECT_EQ(factory_preset_by_name(t.name)->master.tempo_bpm, t.bpm) << t.name;
    }

    // Names must match exactly, including upper and lower case; anything else yields nullopt
    // rather than the nearest rig.
    EXPECT_EQ(factory_preset_by_name("crystal studio clean"), std::nullopt);
    EXPECT_EQ(factory_preset_by_name("My Rig"), std::nullopt);
    EXPECT_EQ(factory_preset_by_name(""), std::nullopt);
}

TEST(FactoryRigs, Categories) {
    EXPECT_EQ(rig_category("Nu-Metal Bounce"), RigCategory::Metal);
    EXPECT_EQ(rig_category("Lo-Fi Bedroom Tape"), RigCategory::Ambient);
    EXPECT_EQ(rig_category("Crystal Studio Clean"), RigCategory::Clean);
    EXPECT_EQ(rig_category("Shred Sweep Precision"), RigCategory::Lead);
    // Unknown names, and known ones in the wrong case, fall back to Ambient. An Ambient answer
    // therefore does not prove that the name is a factory rig.
    EXPECT_EQ(rig_category("My Rig"), RigCategory::Ambient);
    EXPECT_EQ(rig_category("nu-metal bounce"), RigCategory::Ambient);

    // Categories run in blocks in display order.
    std::map<RigCategory, int> counts;
    RigCategory previous = RigCategory::Clean;
    for (auto name : factory_rig_names()) {
        const RigCategory c = rig_category(name);
        // Compares enum values, so this relies on the categories being declared in display order.
        // Starting from Clean, the category may stay or rise from one name to the next but may not
        // fall back.
        EXPECT_GE(c, previous) << name;
        previous = c;
        ++counts[c];
    }
    // The counts add up to the 36 names, and comparing whole maps also rejects a category that is
    // not listed here.
    EXPECT_EQ(counts, (std::map<RigCategory, int>{{RigCategory::Clean, 6}, {RigCategory::Rock, 6},
                                                  {RigCategory::Metal, 10}, {RigCategory::Lead, 6},
                                                  {RigCategory::Blues, 4}, {RigCategory::Ambient, 4}}));
}

TEST(FactoryRigs, PresetSourceTags) {
    EXPECT_EQ(parse_preset_source("factory"), PresetSource::Factory);
    EXPECT_EQ(parse_preset_source("user"), PresetSource::User);
    // Tags are matched exactly: a capital letter or a trailing space is refused, not corrected.
    EXPECT_EQ(parse_preset_source("Factory"), std::nullopt);
    EXPECT_EQ(parse_preset_source("user "), std::nullopt);
    EXPECT_EQ(parse_preset_source(""), std::nullopt);
    EXPECT_EQ(preset_source_text(PresetSource::Factory), "factory");
    EXPECT_EQ(preset_source_text(PresetSource::User), "user");
}

}  // namespace
}  // namespace tv::engine

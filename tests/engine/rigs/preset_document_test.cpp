/*
 * Converts racks to preset documents and back and checks what is written, what is refused and what
 * is corrected on the way in. A document holds module entries by key, an optional chain and master
 * settings. Reading it either yields a rack with values brought into range or an error naming the
 * first problem found. The round-trip cases rely on both directions agreeing about what may be
 * left out of a document.
 */
#include "engine/rigs/preset_document.hpp"

#include "engine/rigs/factory_rigs.hpp"
#include "engine/catalogue/module_catalogue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using tv::engine::ChainOrder;
using tv::engine::document_from_rack;
using tv::engine::ModuleKind;
using tv::engine::ModuleWire;
using tv::engine::PresetDocument;
using tv::engine::rack_error_message;
using tv::engine::rack_from_document;
using tv::engine::RackError;
using tv::engine::RackState;

// Leaving out the chain differs from passing an empty one: without a chain the default order
// applies, while an empty list means a rack with nothing in its chain.
PresetDocument document_with(std::map<std::string, ModuleWire> modules,
                             std::optional<std::vector<std::string>> chain = std::nullopt) {
    PresetDocument doc;
    doc.name = "Test";
    doc.modules = std::move(modules);
    doc.chain = std::move(chain);
    return doc;
}

float value_of(const RackState& rack, ModuleKind kind, std::string_view control) {
    const auto& info = tv::engine::module_kind_info(kind);
    // Dereferences the optional result, so the control key must exist for that kind.
    return *rack.module(kind).get_param(info, control);
}

TEST(PresetDocument, ErrorTextsAndUserMessages) {
    struct Case {
        RackError error;
        std::string text;
        std::string message;
    };
    // Each case gives the full text and then the message for the user. They are the same for the
    // first four; a JSON error loses its path and gets a shorter lead-in, and an I/O error keeps
    // only the reason.
    const Case cases[] = {
        {{RackError::NoSuchModule{"fuzz"}}, "unknown rack module `fuzz`", "unknown rack module `fuzz`"},
        {{RackError::NoSuchControl{"amp", "tone"}}, "module `amp` declares no control `tone`",
         "module `amp` declares no control `tone`"},
        {{RackError::UnsupportedPresetSchema{2, 1}}, "rack preset schema version 2 is not supported (expected 1)",
         "rack preset schema version 2 is not supported (expected 1)"},
        {{RackError::UnsupportedSettingsSchema{7, 1}}, "settings schema version 7 is not supported (expected 1)",
         "settings schema version 7 is not supported (expected 1)"},
        {{RackError::InvalidJson{"/r/a.tvpreset.json", "expected value at line 1 column 1"}},
         "the file is not valid rack JSON: `/r/a.tvpreset.json`: expected value at line 1 column 1",
         "not valid preset JSON: expected value at line 1 column 1"},
        {{RackError::Io{"read", "/r/settings.json", "Permission denied"}},
         "could not read `/r/settings.json`: Permission denied", "Permission denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.fmt(), c.text);
        EXPECT_EQ(rack_error_message(c.error), c.message);
    }
}

TEST(PresetDocument, RefusedDocuments) {
    struct Case {
        PresetDocument doc;
        std::string error;
    };
    PresetDocument v2 = document_with({});
    v2.schema_version = 2;
    // Several cases hold more than one problem to fix the order of checking. With zz, gain and bad
    // under amp, gain is valid and bad is reported because it sorts before zz. With module nope
    // and chain key wah, the module is reported first.
    const Case cases[] = {
        {v2, "rack preset schema version 2 is not supported (expected 1)"},
        {document_with({{"fuzz", {true, {}}}}), "unknown rack module `fuzz`"},
        {document_with({{"amp", {true, {{"tone", 1.0f}}}}}), "module `amp` declares no control `tone`"},
        // Modules are walked in key order: amp sorts before zzz.
        {document_with({{"zzz", {true, {}}}, {"amp", {true, {{"zz", 1.0f}, {"gain", 1.0f}, {"bad", 1.0f}}}}}),
         "module `amp` declares no control `bad`"},
        // Chain keys are looked at only after every module passed.
        {document_with({{"amp", {true, {}}}}, std::vector<std::string>{"amp", "wah", "fuzz"}),
         "unknown rack module `wah`"},
        {document_with({{"nope", {true, {}}}}, std::vector<std::string>{"wah"}), "unknown rack module `nope`"},
    };
    for (const auto& c : cases) {
        auto rack = rack_from_document(c.doc);
        // A failed conversion is false in a condition, and error() may be read only in that state,
        // so the test stops here if a rack came back.
        ASSERT_FALSE(rack) << c.error;
        EXPECT_EQ(rack.error().fmt(), c.error);
    }
}

TEST(PresetDocument, ChainDecidesWhichKindsStayOn) {
    // No chain: default chain, switches from the entries.
    auto plain = rack_from_document(document_with({{"gate", {false, {}}}, {"rotary", {true, {}}}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->chain, ChainOrder::default_chain());
    EXPECT_FALSE(plain->module(ModuleKind::Gate).enabled);
    EXPECT_TRUE(plain->module(ModuleKind::Rotary).enabled);
    // The document has no amp entry, so the amp keeps the state it has in the default rack, which
    // is on.
    EXPECT_TRUE(plain->module(ModuleKind::Amp).enabled);  // untouched default

    // Repeated keys collapse; every kind outside the chain is off whatever its entry says.
    auto listed = rack_from_document(document_with({{"reverb", {true, {}}}, {"amp", {true, {}}}},
                                                   std::vector<std::string>{"amp", "amp", "cab"}));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->chain.size(), 2u);
    EXPECT_EQ(listed->chain.used()[0], ModuleKind::Amp);
    EXPECT_EQ(listed->chain.used()[1], ModuleKind::Cab);
    for (std::size_t k = 0; k < tv::engine::module_kind_count; ++k) {
        const auto kind = static_cast<ModuleKind>(k);
        // The cab has no entry but is on by default and stays on because the chain lists it. The
        // reverb entry asks for on and is overruled, since the chain leaves it out.
        const bool want = kind == ModuleKind::Amp || kind == ModuleKind::Cab;
        EXPECT_EQ(listed->module(kind).enabled, want) << k;
    }

    auto empty = rack_from_document(document_with({{"gate", {true, {}}}}, std::vector<std::string>{}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->chain.size(), 0u);
    // With an empty chain even the gate, switched on by its own entry, ends up off, and so do the
    // kinds that are on by default.
    for (const auto& slot : empty->modules) EXPECT_FALSE(slot.enabled);
}

TEST(PresetDocument, ValuesAreClampedAndMasterCopied) {
    // Mixes the ways a value can be wrong: 1e9 is limited to the top of the range, 2.4 on a choice
    // control is rounded to 2, and NaN has no nearest limit and becomes the default.
    PresetDocument doc = document_with({{"gate", {true, {{"threshold", 1e9f}}}},
                                        {"amp", {true, {{"model", 2.4f}, {"gain", NAN}}}}});
    doc.master.level_db = NAN;
    doc.master.tempo_bpm = 300.0f;
    doc.master.limiter = false;
    doc.master.guard.mode = tv::fx::PeakGuardMode::TruePeak;
    doc.master.guard.release_ms = 2.0f;
    auto rack = rack_from_document(doc);
    ASSERT_TRUE(rack);
    EXPECT_EQ(value_of(*rack, ModuleKind::Gate, "threshold"), -18.0f);
    EXPECT_EQ(value_of(*rack, ModuleKind::Amp, "model"), 2.0f);
    // Reads the expected default from the catalogue, so the check still holds if that default is
    // changed.
    const auto& gain = *tv::engine::module_kind_info(ModuleKind::Amp).param_by_key("gain");
    EXPECT_EQ(value_of(*rack, ModuleKind::Amp, "gain"), gain.default_value);
    EXPECT_EQ(rack->master.level_db, 0.0f);
    // 300 is limited to 260 here, and the guard release of 2 ms below is raised to its minimum of
    // 5.
    EXPECT_EQ(rack->master.tempo_bpm, 260.0f);
    EXPECT_FALSE(rack->master.peak_guard_enabled);
    EXPECT_EQ(rack->master.guard.mode, tv::fx::PeakGuardMode::TruePeak);
    EXPECT_EQ(rack->master.guard.release_ms, 5.0f);
    EXPECT_FALSE(rack->master.bypass);
}

TEST(PresetDocument, WhatARackWrites) {
    const RackState base = RackState::make_default();
    const PresetDocument doc = document_from_rack("Crystal Studio Clean", base);
    EXPECT_EQ(doc.schema_version, 1u);
    EXPECT_EQ(doc.name, "Crystal Studio Clean");
    EXPECT_EQ(doc.author, "");
    // The default order is not written out; a document without a chain is read back as that order.
    EXPECT_FALSE(doc.chain);
    // All 16 first-generation kinds are written whether on or off, and the check below also asks
    // for the full set of controls in each entry, even those at their defaults.
    ASSERT_EQ(doc.modules.size(), 16u);
    for (std::size_t k = 0; k < tv::engine::first_generation_kind_count; ++k) {
        const auto& info = tv::engine::module_kind_info(static_cast<ModuleKind>(k));
        ASSERT_TRUE(doc.modules.count(std::string(info.key))) << info.key;
        EXPECT_EQ(doc.modules.at(std::string(info.key)).controls.size(), info.controls.size()) << info.key;
    }

    RackState extended = base;
    ASSERT_TRUE(extended.add_to_chain(ModuleKind::Rotary));
    // Adding puts the rotary behind the tremolo, so it is moved to index 16, the last place in a
    // chain of 17. That makes back() below a real check of the written order.
    extended.move_in_chain(ModuleKind::Rotary, 16);
    const PresetDocument with_rotary = document_from_rack("R", extended);
    ASSERT_TRUE(with_rotary.chain);
    EXPECT_EQ(with_rotary.chain->size(), 17u);
    EXPECT_EQ(with_rotary.chain->back(), "rotary");
    EXPECT_TRUE(with_rotary.modules.count("rotary"));

    RackState bypassed = base;
    bypassed.master.bypass = true;
    auto back = rack_from_document(document_from_rack("B", bypassed));
    ASSERT_TRUE(back);
    // Bypass is not carried by a document, so the rack comes back with it off and equals the base
    // rack again.
    EXPECT_FALSE(back->master.bypass);
    EXPECT_EQ(*back, base);
}

TEST(PresetDocument, EveryFactoryRigSurvivesTheRoundTrip) {
    for (std::string_view name : tv::engine::factory_rig_names()) {
        const auto rack = tv::engine::factory_preset_by_name(name);
        ASSERT_TRUE(rack) << name;
        const PresetDocument doc = document_from_rack(std::string(name), *rack);
        // Both directions are compared: the rebuilt rack must equal the original, and writing it
        // again must give the same document, so repeated saving does not drift.
        auto rebuilt = rack_from_document(doc);
        ASSERT_TRUE(rebuilt) << name << ": " << rebuilt.error().fmt();
        EXPECT_EQ(*rebuilt, *rack) << name;
        EXPECT_EQ(document_from_rack(std::string(name), *rebuilt), doc) << name;
    }
}

TEST(PresetDocument, LaterKindsAreWrittenOnlyWhenUsed) {
    RackState rack = RackState::make_default();
    // Off the chain but switched on: written, so it comes back unchanged.
    rack.module(ModuleKind::Expander).enabled = true;
    const PresetDocument doc = document_from_rack("E", rack);
    EXPECT_EQ(doc.modules.count("expander"), 1u);
    EXPECT_EQ(doc.modules.count("rotary"), 0u);
    // The missing chain matters here. If one were written without the expander, reading it back
    // would switch the expander off and the racks would differ.
    EXPECT_FALSE(doc.chain);
    auto back = rack_from_document(doc);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, rack);
}

}  // namespace

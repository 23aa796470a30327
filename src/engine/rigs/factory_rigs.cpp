/*
 * Keeps the built-in rigs as compile-time tables and expands a chosen one into a full RackState. A
 * name enters through factory_preset_by_name, which takes the default rack for the first rig and
 * otherwise finds the matching definition and passes it to build_factory_rack. That function
 * layers shared base settings, then the rig's own, over a default rack. The name table and the
 * definition table run in parallel with an offset of one, and static assertions stop the build
 * when they drift apart. The tables are constant, so the views and spans handed out stay valid for
 * the whole program.
 */
#include "engine/rigs/factory_rigs.hpp"

#include "engine/catalogue/module_catalogue.hpp"

namespace tv::engine {

namespace {

using K = ModuleKind;

// Ties a rig's display name to its browser group. The name is also the join key to kDefinitions,
// so renaming a rig means changing the same text in both tables.
struct FactoryRigEntry {
    std::string_view name;
    // A factory rig's group is held here alone, because FactoryRig has no category; rig_category
    // reads it from this table.
    RigCategory category;
};

// Display order of the rig browser and the plug-in's program list.
constexpr FactoryRigEntry kFactoryRigs[] = {
    {"Crystal Studio Clean", RigCategory::Clean},
    {"80s Chorus Clean", RigCategory::Clean},
    {"Funk Glass Squeeze", RigCategory::Clean},
    {"Warm Jazz Hollowbody", RigCategory::Clean},
    {"Country Chicken Pickin'", RigCategory::Clean},
    {"Acoustic Studio Air", RigCategory::Clean},
    {"Classic Plexi Crunch", RigCategory::Rock},
    {"Hard Rock Anthem", RigCategory::Rock},
    {"Stadium Rock Stack", RigCategory::Rock},
    {"Garage Punk Grit", RigCategory::Rock},
    {"Indie Jangle Crunch", RigCategory::Rock},
    {"90s Grunge Wall", RigCategory::Rock},
    {"5150 Modern Chug", RigCategory::Metal},
    {"Djent Precision", RigCategory::Metal},
    {"Recto Wall of Sound", RigCategory::Metal},
    {"Drop-C Deathcore", RigCategory::Metal},
    {"Thrash Bay Area", RigCategory::Metal},
    {"Prog Metal Rhythm", RigCategory::Metal},
    {"Blackened Tremolo", RigCategory::Metal},
    {"Doom Sludge Fuzz", RigCategory::Metal},
    {"80s Hair Metal", RigCategory::Metal},
    {"Nu-Metal Bounce", RigCategory::Metal},
    {"Liquid Solo Lead", RigCategory::Lead},
    {"Shred Sweep Precision", RigCategory::Lead},
    {"Singing Sustain Lead", RigCategory::Lead},
    {"Fusion Legato", RigCategory::Lead},
    {"Neoclassical Shred", RigCategory::Lead},
    {"Arena Lead Echo", RigCategory::Lead},
    {"Texas Blues Kesto", RigCategory::Blues},
    {"Edge of Breakup", RigCategory::Blues},
    {"Slow Tremolo Blues", RigCategory::Blues},
    {"Psychedelic Phaser", RigCategory::Blues},
    {"Ambient Shimmer Wash", RigCategory::Ambient},
    {"Post-Rock Swell", RigCategory::Ambient},
    {"Frozen Pad Drone", RigCategory::Ambient},
    {"Lo-Fi Bedroom Tape", RigCategory::Ambient},
};

// Copies the names out of the table at compile time. factory_rig_names hands out a span of
// string_view, which needs the names side by side in memory, while in kFactoryRigs a category sits
// between them.
constexpr auto kNames = [] {
    std::array<std::string_view, factory_rig_count> names{};
    // The bound is the header's constant, not the table's own size. A table that is too short
    // makes this an out-of-range read during constant evaluation, which does not compile; one that
    // is too long would be cut off here and is caught by the size assertion below.
    for (std::size_t i = 0; i < factory_rig_count; ++i) names[i] = kFactoryRigs[i].name;
    return names;
}();

// Every rig but the first, in the same order; the first is the default rack.
constexpr FactoryRig kDefinitions[] = {
    {"80s Chorus Clean", std::nullopt,
     {
         {K::Comp, {{"threshold", -24}, {"ratio", 3.5f}, {"makeup", 5}}},
         {K::Amp, {{"model", 0}, {"gain", 2.8f}, {"treble", 3}, {"master", 3}, {"bright", 1}}},
         {K::Cab, {{"model", 4}, {"high_cut", 9000}}},
         {K::Chorus, {{"rate", 0.72f}, {"depth", 0.62f}, {"spread", 0.9f}, {"mix", 0.46f}}},
         {K::Delay, {{"mode", 2}, {"time", 420}, {"mix", 0.2f}}},
         {K::Reverb, {{"space", 1}, {"mix", 0.2f}}},
     }},
    {"Funk Glass Squeeze", std::nullopt,
     {
         {K::Comp, {{"circuit", 1}, {"threshold", -26}, {"ratio", 6}, {"attack", 4}, {"release", 75}, {"makeup", 5}}},
         {K::Amp, {{"model", 0}, {"gain", 3.2f}, {"bass", -1.5f}, {"mid", 1.5f}, {"treble", 3.5f}, {"bright", 1}}},
         {K::Cab, {{"model", 4}, {"low_cut", 110}, {"high_cut", 9200}}},
     }},
    {"Warm Jazz Hollowbody", std::nullopt,
     {
         {K::Comp, {{"circuit", 0}, {"threshold", -20}, {"ratio", 2.2f}}},
         {K::Amp, {{"model", 0}, {"gain", 2.4f}, {"bass", 2.5f}, {"mid", 1.8f}, {"treble", -3.2f}, {"presence", -2.5f}}},
         {K::Cab, {{"model", 5}, {"high_cut", 4600}}},
         {K::Reverb, {{"space", 0}, {"size", 0.42f}, {"damping", 0.68f}, {"mix", 0.18f}}},
     }},
    {"Country Chicken Pickin'", std::nullopt,
     {
         {K::Comp, {{"circuit", 2}, {"threshold", -25}, {"ratio", 5.5f}, {"attack", 6}, {"makeup", 4.5f}}},
         {K::Amp, {{"model", 1}, {"gain", 3.4f}, {"treble", 3.2f}, {"presence", 2.5f}, {"bright", 1}}},
         {K::Cab, {{"model", 4}}},
         {K::Delay, {{"mode", 3}, {"time", 108}, {"feedback", 0.14f}, {"mix", 0.3f}}},
     }},
    {"Acoustic Studio Air", std::nullopt,
     {
         {K::Comp, {{"circuit", 0}, {"threshold", -20}, {"ratio", 2.4f}, {"makeup", 4.5f}}},
         {K::Amp, {{"model", 7}, {"gain", 2}, {"bass", 1.2f}, {"mid", -1.4f}, {"treble", 2.8f}, {"master", 1.5f}}},
         {K::Exciter, {{"voice", 0}, {"amount", 0.35f}, {"mix", 0.28f}}},
         {K::Reverb, {{"space", 0}, {"size", 0.44f}, {"mix", 0.2f}}},
     }},
    {"Classic Plexi Crunch", std::nullopt,
     {
         {K::Amp, {{"model", 2}, {"gain", 5}, {"bass", 2.2f}, {"mid", 1.4f}, {"treble", 2}, {"presence", 2}, {"depth", 2.4f}}},
         {K::Cab, {{"model", 1}, {"low_cut", 70}, {"high_cut", 6800}, {"resonance", 1.8f}}},
         {K::Reverb, {{"space", 0}, {"size", 0.34f}, {"mix", 0.12f}}},
     }},
    {"Hard Rock Anthem", std::nullopt,
     {
         {K::Gate, {{"threshold", -52}}},
         {K::Drive, {{"circuit", 0}, {"drive", 6.5f}, {"tone", 0.62f}, {"level", 4}}},
         {K::Amp, {{"model", 2}, {"gain", 7.4f}, {"bass", 2}, {"mid", 1.8f}, {"treble", 2.2f}, {"presence", 2.6f}, {"depth", 2.4f}, {"master", -2}}},
         {K::Cab, {{"model", 0}}},
         {K::Reverb, {{"space", 1}, {"size", 0.38f}, {"mix", 0.14f}}},
     }},
    {"Stadium Rock Stack", std::nullopt,
     {
         {K::Comp, {{"threshold", -18}, {"ratio", 2.2f}}},
         {K::Amp, {{"model", 2}, {"gain", 6.8f}, {"bass", 2.2f}, {"mid", 1.5f}, {"treble", 2.4f}}},
         {K::Cab, {{"model", 1}}},
         {K::Delay, {{"mode", 1}, {"time", 360}, {"feedback", 0.24f}, {"mix", 0.16f}}},
         {K::Reverb, {{"space", 2}, {"size", 0.56f}, {"mix", 0.18f}}},
     }},
    {"Garage Punk Grit", std::nullopt,
     {
         {K::Drive, {{"circuit", 2}, {"drive", 16}, {"tone", 0.72f}, {"level", 3}}},
         {K::Amp, {{"model", 1}, {"gain", 7.4f}, {"mid", 2.6f}, {"treble", 3}, {"master", -3}, {"bright", 1}}},
         {K::Cab, {{"model", 3}}},
     }},
    {"Indie Jangle Crunch", std::nullopt,
     {
         {K::Comp, {{"threshold", -22}, {"ratio", 3.2f}, {"makeup", 4.5f}}},
         {K::Amp, {{"model", 1}, {"gain", 4.2f}, {"treble", 3.2f}, {"presence", 2.5f}, {"master", 2.5f}, {"bright", 1}}},
         {K::Cab, {{"model", 3}}},
         {K::Chorus, {{"rate", 0.85f}, {"depth", 0.3f}, {"mix", 0.22f}}},
         {K::Reverb, {{"space", 0}, {"mix", 0.18f}}},
     }},
    {"90s Grunge Wall", std::nullopt,
     {
         {K::Drive, {{"circuit", 3}, {"drive", 18}, {"tone", 0.56f}, {"tight", 0.45f}}},
         {K::Amp, {{"model", 5}, {"gain", 5.8f}, {"bass", 2}, {"mid", 1.2f}}},
         {K::Cab, {{"model", 1}}},
         {K::Chorus, {{"rate", 0.38f}, {"depth", 0.48f}, {"mix", 0.26f}}},
     }},
    {"5150 Modern Chug", std::nullopt,
     {
         {K::Gate, {{"threshold", -46}, {"hold", 14}, {"release", 45}, {"range", 88}, {"hpf", 140}, {"mode", 1}}},
         {K::Drive, {{"circuit", 0}, {"drive", 2}, {"tone", 0.62f}, {"level", 3.5f}, {"tight", 0.58f}}},
         {K::Amp, {{"model", 3}, {"gain", 6.2f}, {"bass", 0.5f}, {"mid", 0.2f}, {"treble", 2}, {"presence", 2.6f}, {"depth", 1.8f}, {"master", 0}, {"tight", 1}, {"bright", 0}}},
         {K::Cab, {{"model", 0}, {"low_cut", 82}, {"high_cut", 6600}, {"resonance", 1.2f}, {"air", 1.2f}}},
     }},
    {"Djent Precision", 136.0f,
     {
         {K::Gate, {{"threshold", -41}, {"hold", 8}, {"release", 24}, {"range", 96}, {"hpf", 200}, {"mode", 2}}},
         {K::Drive, {{"circuit", 1}, {"drive", 2}, {"tone", 0.68f}, {"level", 4}, {"tight", 0.72f}}},
         {K::Amp, {{"model", 4}, {"gain", 6}, {"bass", 1.8f}, {"mid", 0.8f}, {"treble", 2.2f}, {"presence", 2.8f}, {"depth", 3.4f}, {"tight", 1}, {"bright", 1}}},
         {K::Eq, {{"b80", 1.5f}, {"b320", -2.4f}, {"b1k2", 0.8f}, {"b2k5", 1}, {"b10k", -2}, {"hpf", 78}}},
         {K::Cab, {{"model", 0}, {"low_cut", 78}, {"high_cut", 6400}, {"resonance", 2.2f}}},
     }},
    {"Recto Wall of Sound", 128.0f,
     {
         {K::Gate, {{"threshold", -47}, {"hold", 16}, {"release", 50}, {"mode", 1}}},
         {K::Drive, {{"circuit", 0}, {"drive", 1.5f}, {"tone", 0.6f}, {"level", 3.5f}, {"tight", 0.6f}}},
         {K::Amp, {{"model", 5}, {"gain", 6.6f}, {"bass", 0.8f}, {"mid", -0.6f}, {"treble", 2.2f}, {"presence", 2.8f}, {"depth", 2.2f}, {"tight", 1}}},
         {K::Cab, {{"model", 2}, {"low_cut", 76}, {"high_cut", 6400}, {"resonance", 1.4f}}},
     }},
    {"Drop-C Deathcore", 160.0f,
     {
         {K::Gate, {{"threshold", -42}, {"hold", 10}, {"release", 28}, {"hpf", 180}, {"mode", 2}}},
         {K::Pitch, {{"semitones", -2}, {"mix", 1}, {"mode", 0}}},
         {K::Drive, {{"circuit", 1}, {"drive", 2.5f}, {"tone", 0.68f}, {"level", 4}, {"tight", 0.74f}}},
         {K::Amp, {{"model", 3}, {"gain", 6.8f}, {"bass", 2}, {"mid", 0.2f}, {"treble", 2.2f}, {"presence", 3}, {"depth", 3.8f}, {"tight", 1}}},
         {K::Cab, {{"model", 2}, {"low_cut", 76}, {"high_cut", 6200}, {"resonance", 2.4f}}},
     }},
    {"Thrash Bay Area", 185.0f,
     {
         {K::Gate, {{"threshold", -46}, {"release", 35}, {"mode", 1}}},
         {K::Drive, {{"circuit", 0}, {"drive", 2.5f}, {"tone", 0.64f}, {"level", 3.5f}, {"tight", 0.62f}}},
         {K::Amp, {{"model", 3}, {"gain", 6.4f}, {"bass", 2.4f}, {"mid", -1.6f}, {"treble", 2.4f}, {"presence", 2.8f}, {"depth", 3.4f}, {"tight", 1}}},
         {K::Eq, {{"curve", 2}, {"b80", 2.5f}, {"b320", -2}, {"b640", -2.6f}, {"b2k5", 1.6f}, {"b5k", 1}, {"hpf", 72}}},
         {K::Cab, {{"model", 0}, {"low_cut", 70}, {"high_cut", 6800}, {"resonance", 2.2f}}},
     }},
    {"Prog Metal Rhythm", 132.0f,
     {
         {K::Gate, {{"threshold", -48}, {"release", 40}, {"mode", 1}}},
         {K::Boost, {{"gain", 4.5f}, {"tight", 165}, {"mid_push", 2.5f}}},
         {K::Amp, {{"model", 4}, {"gain", 5.8f}, {"bass", 1.2f}, {"mid", 2}, {"treble", 2}, {"presence", 2.6f}, {"depth", 2.2f}, {"tight", 1}}},
         {K::Cab, {{"model", 0}, {"low_cut", 85}, {"high_cut", 6500}}},
         {K::Reverb, {{"space", 0}, {"size", 0.28f}, {"mix", 0.08f}}},
     }},
    {"Blackened Tremolo", 175.0f,
     {
         {K::Gate, {{"threshold", -50}, {"release", 55}}},
         {K::Amp, {{"model", 3}, {"gain", 7.8f}, {"bass", -1.5f}, {"mid", 1.5f}, {"treble", 3.6f}, {"presence", 4}, {"depth", 0.5f}, {"tight", 1}, {"bright", 1}}},
         {K::Cab, {{"model", 1}, {"low_cut", 110}, {"high_cut", 7200}}},
         {K::Reverb, {{"space", 2}, {"size", 0.68f}, {"damping", 0.62f}, {"mix", 0.24f}}},
     }},
    {"Doom Sludge Fuzz", 78.0f,
     {
         {K::Drive, {{"circuit", 3}, {"drive", 22}, {"tone", 0.42f}, {"level", 3}, {"tight", 0.25f}}},
         {K::Amp, {{"model", 5}, {"gain", 6.2f}, {"bass", 3.8f}, {"mid", 1.6f}, {"treble", 0.5f}, {"depth", 4.5f}, {"master", -3}, {"tight", 0}}},
         {K::Cab, {{"model", 6}, {"low_cut", 52}, {"high_cut", 4800}, {"resonance", 3}}},
     }},
    {"80s Hair Metal", 138.0f,
     {
         {K::Gate, {{"threshold", -49}}},
         {K::Drive, {{"circuit", 0}, {"drive", 10}, {"tone", 0.66f}, {"level", 5.5f}}},
         {K::Amp, {{"model", 2}, {"gain", 8.2f}, {"bass", 1.2f}, {"mid", 2.4f}, {"treble", 2.8f}, {"presence", 3}, {"master", -2}, {"bright", 1}}},
         {K::Cab, {{"model", 1}, {"high_cut", 6500}}},
         {K::Chorus, {{"rate", 0.55f}, {"depth", 0.35f}, {"mix", 0.22f}}},
         {K::Reverb, {{"space", 1}, {"size", 0.5f}, {"mix", 0.18f}}},
     }},
    {"Nu-Metal Bounce", 104.0f,
     {
         {K::Gate, {{"threshold", -42}, {"hold", 10}, {"release", 26}, {"mode", 2}}},
         {K::Drive, {{"circuit", 1}, {"drive", 1.5f}, {"tone", 0.58f}, {"level", 3.5f}, {"tight", 0.68f}}},
         {K::Amp, {{"model", 5}, {"gain", 6.6f}, {"bass", 3.4f}, {"mid", -1.8f}, {"treble", 2}, {"presence", 2.6f}, {"depth", 4.8f}, {"tight", 1}}},
         {K::Cab, {{"model", 2}, {"low_cut", 66}, {"high_cut", 6000}, {"resonance", 2.8f}}},
     }},
    {"Liquid Solo Lead", std::nullopt,
     {
         {K::Gate, {{"threshold", -52}, {"release", 65}}},
         {K::Drive, {{"circuit", 0}, {"drive", 7}, {"tone", 0.58f}, {"level", 4.5f}}},
         {K::Amp, {{"model", 6}, {"gain", 7.6f}, {"bass", 0.5f}, {"mid", 3.2f}, {"treble", 1.8f}, {"presence", 2}, {"depth", 1.5f}}},
         {K::Cab, {{"model", 0}, {"high_cut", 5600}}},
         {K::Delay, {{"mode", 2}, {"time", 420}, {"feedback", 0.36f}, {"mix", 0.26f}}},
         {K::Reverb, {{"space", 1}, {"size", 0.52f}, {"mix", 0.22f}}},
     }},
    {"Shred Sweep Precision", std::nullopt,
     {
         {K::Gate, {{"threshold", -46}, {"release", 35}, {"mode", 1}}},
         {K::Boost, {{"gain", 6}, {"tight", 180}, {"mid_push", 3.5f}}},
         {K::Amp, {{"model", 3}, {"gain", 7.2f}, {"mid", 2.8f}, {"treble", 2.4f}, {"presence", 2.8f}, {"tight", 1}}},
         {K::Cab, {{"model", 0}, {"low_cut", 95}, {"high_cut", 6000}}},
         {K::Delay, {{"mode", 0}, {"time", 340}, {"feedback", 0.28f}, {"mix", 0.2f}}},
     }},
    {"Singing Sustain Lead", std::nullopt,
     {
         {K::Comp, {{"circuit", 0}, {"threshold", -22}, {"ratio", 3.5f}, {"makeup", 3.5f}}},
         {K::Amp, {{"model", 6}, {"gain", 7}, {"mid", 3.5f}, {"treble", 1}}},
         {K::Cab, {{"model", 1}, {"high_cut", 5400}}},
         {K::Delay, {{"mode", 1}, {"time", 460}, {"feedback", 0.42f}, {"mix", 0.28f}}},
         {K::Reverb, {{"space", 2}, {"size", 0.6f}, {"mix", 0.24f}}},
     }},
    {"Fusion Legato", std::nullopt,
     {
         {K::Comp, {{"threshold", -20}, {"ratio", 2.8f}}},
         {K::Drive, {{"circuit", 2}, {"drive", 12}, {"tone", 0.56f}, {"blend", 0.85f}}},
         {K::Amp, {{"model", 1}, {"gain", 6.4f}, {"mid", 2.8f}, {"treble", 1.2f}}},
         {K::Cab, {{"model", 3}}},
         {K::Chorus, {{"rate", 0.45f}, {"depth", 0.28f}, {"mix", 0.18f}}},
         {K::Delay, {{"mode", 2}, {"time", 380}, {"mix", 0.22f}}},
     }},
    {"Neoclassical Shred", std::nullopt,
     {
         {K::Gate, {{"threshold", -48}}},
         {K::Drive, {{"circuit", 0}, {"drive", 14}, {"tone", 0.72f}, {"level", 6}}},
         {K::Amp, {{"model", 2}, {"gain", 8.8f}, {"mid", 3}, {"treble", 3.2f}, {"presence", 3.5f}, {"master", -3}, {"bright", 1}}},
         {K::Cab, {{"model", 1}}},
         {K::Reverb, {{"space", 2}, {"size", 0.56f}, {"mix", 0.24f}}},
     }},
    {"Arena Lead Echo", std::nullopt,
     {
         {K::Gate, {{"threshold", -50}}},
         {K::Amp, {{"model", 6}, {"gain", 7.4f}, {"bass", 1.5f}, {"mid", 2.4f}, {"treble", 2.4f}, {"presence", 2.8f}}},
         {K::Cab, {{"model", 0}}},
         {K::Delay, {{"mode", 2}, {"time", 480}, {"feedback", 0.45f}, {"mix", 0.32f}}},
         {K::Reverb, {{"space", 2}, {"size", 0.68f}, {"mix", 0.26f}}},
     }},
    {"Texas Blues Kesto", std::nullopt,
     {
         {K::Drive, {{"circuit", 0}, {"drive", 4.5f}, {"tone", 0.56f}, {"level", 2.8f}, {"tight", 0.42f}}},
         {K::Amp, {{"model", 1}, {"gain", 4.6f}, {"bass", 2.2f}, {"mid", 1.6f}, {"treble", 2}, {"depth", 2}}},
         {K::Cab, {{"model", 5}}},
         {K::Reverb, {{"space", 0}, {"size", 0.46f}, {"mix", 0.2f}}},
     }},
    {"Edge of Breakup", std::nullopt,
     {
         {K::Amp, {{"model", 1}, {"gain", 4.6f}, {"bass", 1}, {"mid", 1.5f}, {"treble", 2.2f}}},
         {K::Cab, {{"model", 3}}},
         {K::Reverb, {{"space", 1}, {"mix", 0.16f}}},
     }},
    {"Slow Tremolo Blues", std::nullopt,
     {
         {K::Amp, {{"model", 1}, {"gain", 4}, {"bass", 1.6f}, {"treble", 1.4f}, {"master", 3}}},
         {K::Cab, {{"model", 5}}},
         {K::Tremolo, {{"rate", 3.2f}, {"depth", 0.64f}, {"shape", 0}}},
         {K::Reverb, {{"space", 2}, {"size", 0.56f}, {"mix", 0.24f}}},
     }},
    {"Psychedelic Phaser", std::nullopt,
     {
         {K::Drive, {{"circuit", 2}, {"drive", 11}, {"tone", 0.55f}}},
         {K::Amp, {{"model", 2}, {"gain", 5.2f}}},
         {K::Cab, {{"model", 3}}},
         {K::Phaser, {{"rate", 0.35f}, {"depth", 0.82f}, {"feedback", 0.58f}, {"stages", 2}, {"mix", 0.58f}}},
         {K::Delay, {{"mode", 1}, {"time", 440}, {"feedback", 0.42f}, {"mix", 0.28f}}},
     }},
    {"Ambient Shimmer Wash", std::nullopt,
     {
         {K::Comp, {{"threshold", -24}, {"ratio", 3.5f}, {"makeup", 3.5f}}},
         {K::Amp, {{"model", 0}, {"gain", 2.6f}, {"treble", 2}}},
         {K::Cab, {{"model", 4}}},
         {K::Delay, {{"mode", 2}, {"time", 520}, {"feedback", 0.55f}, {"mix", 0.36f}}},
         {K::Reverb, {{"space", 3}, {"size", 0.86f}, {"damping", 0.32f}, {"width", 0.96f}, {"mix", 0.48f}}},
     }},
    {"Post-Rock Swell", std::nullopt,
     {
         {K::Comp, {{"threshold", -22}, {"ratio", 3}}},
         {K::Amp, {{"model", 1}, {"gain", 3.8f}, {"master", 3}}},
         {K::Cab, {{"model", 3}}},
         {K::Chorus, {{"rate", 0.35f}, {"depth", 0.5f}, {"mix", 0.32f}}},
         {K::Delay, {{"mode", 1}, {"time", 640}, {"feedback", 0.62f}, {"mix", 0.42f}}},
         {K::Reverb, {{"space", 2}, {"size", 0.84f}, {"mix", 0.44f}}},
     }},
    {"Frozen Pad Drone", std::nullopt,
     {
         {K::Amp, {{"model", 0}, {"gain", 2.4f}, {"master", 5.5f}}},
         {K::Cab, {{"model", 4}}},
         {K::Chorus, {{"rate", 0.25f}, {"depth", 0.6f}, {"mix", 0.42f}}},
         {K::Reverb, {{"space", 3}, {"size", 0.92f}, {"freeze", 1}, {"mix", 0.55f}}},
     }},
    {"Lo-Fi Bedroom Tape", std::nullopt,
     {
         {K::Capture, {{"circuit", 0}, {"gain", 14}, {"tone", 0.34f}, {"mix", 0.8f}}},
         {K::Amp, {{"model", 1}, {"gain", 3.2f}, {"treble", -2.5f}}},
         {K::Cab, {{"model", 5}, {"low_cut", 125}, {"high_cut", 3900}}},
         {K::Chorus, {{"rate", 1.6f}, {"depth", 0.45f}, {"mix", 0.34f}}},
         {K::Delay, {{"mode", 1}, {"time", 290}, {"tone", 2400}, {"mix", 0.26f}}},
     }},
};

// The header's count is also the fixed length of the span from factory_rig_names, so adding a rig
// means raising that constant and adding a row to both tables.
static_assert(std::size(kFactoryRigs) == factory_rig_count);
// The default rig has no definition, so 36 names go with 35 definitions.
static_assert(std::size(kDefinitions) == factory_rig_count - 1);
// factory_preset_by_name answers the default name without looking at kDefinitions. If another rig
// stood first in the list, the offset of one would leave that rig without a definition.
static_assert(kFactoryRigs[0].name == default_factory_rig_name);
// Compares the two tables row by row, shifted by one: definition 0, "80s Chorus Clean", must match
// name 1, and definition 34, "Lo-Fi Bedroom Tape", must match name 35. A misspelt or misplaced rig
// therefore stops the build instead of showing a listed name that cannot be loaded.
static_assert([] {
    for (std::size_t i = 0; i < std::size(kDefinitions); ++i) {
        // The index i + 1 stays inside the name table because the size assertions make it exactly
        // one row longer: the last i is 34, and it reads row 35.
        if (kDefinitions[i].name() != kFactoryRigs[i + 1].name) return false;
    }
    return true;
}());

// Settings every factory rack starts from, whether or not the module is switched on.
constexpr FactoryModule kBaseSettings[] = {
    {K::Gate, {{"threshold", -46}, {"hold", 14}, {"release", 45}, {"range", 88}, {"hpf", 140}, {"mode", 1}}},
    {K::Amp, {{"presence", 2}, {"depth", 2}}},
    {K::Cab, {{"low_cut", 72}, {"high_cut", 6600}, {"resonance", 1.8f}, {"air", 1}}},
    {K::Limiter, {{"ceiling", -0.5f}}},
};

// Writes one entry's settings into the rack slot of the same kind, in listed order, so a key given
// twice ends with its later value. It does not set the slot's enabled flag itself, which lets the
// same helper serve base settings for modules that stay off and rig settings for modules that are
// on. Controls the entry does not name are not written here.
void apply_settings(RackState& rack, const FactoryModule& entry) {
    auto& slot = rack.module(entry.kind());
    // Settings name their controls by text, so each write passes the catalogue information of the
    // same module kind along with the key. Slot and information must come from the same kind.
    const auto& info = module_kind_info(entry.kind());
    for (const auto& s : entry.settings()) slot.set_param(info, s.key, s.value);
}

}  // namespace

// The reverse of preset_source_text. The match is on the whole text and on case, so "Factory",
// "user " and an empty text all give none. The two words appear in both functions and must be
// changed together, or records written with one spelling would not be read back.
std::optional<PresetSource> parse_preset_source(std::string_view text) {
    if (text == "factory") return PresetSource::Factory;
    if (text == "user") return PresetSource::User;
    return std::nullopt;
}

// Anything that is not Factory is written as "user", so a new PresetSource value needs its own
// branch here and in the parser. The result points at a string literal and needs no owner.
std::string_view preset_source_text(PresetSource source) {
    return source == PresetSource::Factory ? "factory" : "user";
}

// The length is part of the span's type, so an array of another size would not convert and the
// mismatch would show at compile time.
std::span<const std::string_view, factory_rig_count> factory_rig_names() { return kNames; }

// Positions here are one behind those of factory_rig_names: definition i belongs to name i + 1,
// because the default rig is left out.
std::span<const FactoryRig> factory_rig_definitions() { return kDefinitions; }

// Builds the rack in layers, where a later write wins: default rack, base settings, then the rig's
// own entries. For "Warm Jazz Hollowbody" the cab's high_cut is first written as 6600 and then as
// 4600, while its low_cut keeps the base value of 72 because the rig does not name it. The result
// is not sanitised here; factory_preset_by_name does that, so a direct caller has to do it if it
// needs it.
RackState build_factory_rack(const FactoryRig& definition) {
    RackState rack = RackState::make_default();
    // The default rack may come with modules switched on. Clearing them all first means that only
    // the limiter and the modules the rig lists end up on.
    for (auto& slot : rack.modules) slot.enabled = false;
    // The base settings must go in before the rig's entries. In the other order they would
    // overwrite the rig's choices, for example putting the gate threshold of "Djent Precision"
    // back from -41 to -46. They are also written for modules the rig leaves off, so the gate of
    // "Funk Glass Squeeze", which lists none, still holds these values if it is switched on later.
    for (const auto& base : kBaseSettings) apply_settings(rack, base);
    // No definition lists the limiter, so without this line it would stay off after the loop that
    // clears every slot.
    rack.module(K::Limiter).enabled = true;
    // A definition has no field for the master level, so every rack built here gets this same
    // value, and nothing later in the function changes it.
    rack.master.level_db = master_level_default_db;
    // This is the fallback for rigs without a tempo of their own; the last step of the function
    // replaces it when the definition has one.
    rack.master.tempo_bpm = tempo_default_bpm;
    // This master flag is separate from the limiter module's own switch set above, and both are
    // turned on.
    rack.master.peak_guard_enabled = true;
    // The order of the entries does not decide the signal path, since the chain is left as the
    // default rack made it. It only matters if a kind is listed twice: both entries then write to
    // the same slot and the later values win.
    for (const auto& entry : definition.modules()) {
        rack.module(entry.kind()).enabled = true;
        apply_settings(rack, entry);
    }
    // "Djent Precision" carries 136 and replaces the default, while "Classic Plexi Crunch" carries
    // no tempo and keeps it. The optional lets a rig leave the tempo out without reserving a
    // special number for that.
    if (const auto tempo = definition.tempo_bpm()) rack.master.tempo_bpm = *tempo;
    return rack;
}

// Names are compared exactly, including case. The search is a plain walk through the definitions,
// and the optional stays empty when nothing matches, which is how an unknown or empty name is
// reported.
std::optional<RackState> factory_preset_by_name(std::string_view name) {
    std::optional<RackState> rack;
    // This name has to be handled apart because kDefinitions has no row for it. Its rack comes
    // straight from make_default and does not pass through build_factory_rack, so a change to
    // kBaseSettings affects the other 35 rigs but not this one.
    if (name == default_factory_rig_name) {
        rack = RackState::make_default();
    } else {
        for (const auto& definition : kDefinitions) {
            if (definition.name() == name) {
                rack = build_factory_rack(definition);
                // The first match is enough, and stopping here avoids comparing the remaining
                // names.
                break;
            }
        }
    }
    // Both ways of making a rack meet here, so each one is sanitised before it leaves. The test is
    // needed because an unknown name leaves the optional empty, and an empty optional must not be
    // dereferenced.
    if (rack) rack->sanitize();
    return rack;
}

// Searches the name table and not the definitions, so the default rig is found as well: "Crystal
// Studio Clean" gives Clean and "Fusion Legato" gives Lead.
RigCategory rig_category(std::string_view name) {
    for (const auto& entry : kFactoryRigs) {
        if (entry.name == name) return entry.category;
    }
    // Ambient is both a real group and the fallback, so the result alone does not tell whether the
    // name was known: "Frozen Pad Drone" and a name outside the table give the same answer.
    return RigCategory::Ambient;
}

}  // namespace tv::engine

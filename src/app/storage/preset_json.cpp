/*
 * Turns rig text into a PresetDocument and back. The constexpr tables describe the accepted JSON;
 * read_json checks the text against document_type first, and the conversion code then reads
 * members without testing their kinds again, so a table and its conversion have to change
 * together. Writing goes through JsonWriter in a fixed key order and leaves out an unset chain and
 * a default guard; on reading, the matching members then stay at their initial values.
 */
#include "app/storage/preset_json.hpp"

#include "app/storage/json_reader.hpp"
#include "app/storage/json_writer.hpp"

#include <array>
#include <cmath>

namespace tv::app {

namespace {

using engine::MasterWire;
using engine::ModuleWire;
using engine::PresetDocument;
using fx::PeakGuardMode;
using fx::PeakGuardSettings;

// Schemas refer to one another by address, so the leaf types come first and these objects need
// static storage.
constexpr JsonSchema u32_type{JsonKind::U32};
constexpr JsonSchema f32_type{JsonKind::F32};
constexpr JsonSchema bool_type{JsonKind::Bool};
constexpr JsonSchema string_type{JsonKind::String};

constexpr std::string_view mode_live = "live";
constexpr std::string_view mode_true_peak = "truePeak";
constexpr std::array<std::string_view, 2> mode_words{mode_live, mode_true_peak};
constexpr JsonSchema mode_type{JsonKind::Enum, "PeakGuardMode", {}, nullptr, mode_words};

// The two flags say whether a field must be present in the object form and in the array form.
// Neither is set here, so a guard that gives just "ceilingDb" is enough, and guard_from fills the
// other four members from the defaults.
constexpr std::array guard_fields{
    JsonField{"mode", &mode_type, false, false},
    JsonField{"ceilingDb", &f32_type, false, false},
    JsonField{"releaseMs", &f32_type, false, false},
    JsonField{"holdMs", &f32_type, false, false},
    JsonField{"adaptivePercent", &f32_type, false, false},
};
constexpr JsonSchema guard_type{JsonKind::Struct, "PeakGuardSettings", guard_fields};

constexpr std::array master_fields{
    JsonField{"level_db", &f32_type, true, true},
    JsonField{"limiter", &bool_type, true, true},
    JsonField{"guard", &guard_type, false, false},
    JsonField{"tempo_bpm", &f32_type, false, false},
};
constexpr JsonSchema master_type{JsonKind::Struct, "MasterWire", master_fields};

// A map schema fixes the type of the values but not the key names, so control names are not
// checked at this level.
constexpr JsonSchema controls_type{JsonKind::Map, {}, {}, &f32_type};
constexpr std::array module_fields{
    JsonField{"enabled", &bool_type, true, true},
    JsonField{"controls", &controls_type, true, true},
};
constexpr JsonSchema module_type{JsonKind::Struct, "ModuleWire", module_fields};
constexpr JsonSchema modules_type{JsonKind::Map, {}, {}, &module_type};

// Two layers let the chain be null as well as a list of strings; the field itself may also be
// absent.
constexpr JsonSchema chain_list_type{JsonKind::Seq, {}, {}, &string_type};
constexpr JsonSchema chain_type{JsonKind::Optional, {}, {}, &chain_list_type};

constexpr std::array document_fields{
    JsonField{"schemaVersion", &u32_type, true, true},
    JsonField{"name", &string_type, true, true},
    JsonField{"author", &string_type, false, false},
    JsonField{"chain", &chain_type, false, false},
    JsonField{"modules", &modules_type, true, true},
    JsonField{"master", &master_type, true, true},
};
constexpr JsonSchema document_type{JsonKind::Struct, "PresetDocument", document_fields};

// The number is fetched as a double and narrowed here. The fallback covers an absent key, not a
// value of the wrong kind, which the schema check has to catch beforehand.
float f32_member(const nlohmann::json& record, const char* key, float fallback) {
    const auto it = record.find(key);
    return it == record.end() ? fallback : static_cast<float>(it->get<double>());
}

PeakGuardSettings guard_from(const nlohmann::json& record) {
    const PeakGuardSettings defaults{};
    PeakGuardSettings guard;
    // Without a mode the guard keeps its default one. Any word other than "truePeak" becomes Live,
    // which suffices while mode_type admits two words; a third mode would need its own branch
    // here.
    if (const auto it = record.find("mode"); it != record.end())
        guard.mode = it->get<std::string>() == mode_true_peak ? PeakGuardMode::TruePeak : PeakGuardMode::Live;
    guard.ceiling_db = f32_member(record, "ceilingDb", defaults.ceiling_db);
    guard.release_ms = f32_member(record, "releaseMs", defaults.release_ms);
    guard.hold_ms = f32_member(record, "holdMs", defaults.hold_ms);
    guard.adaptive_percent = f32_member(record, "adaptivePercent", defaults.adaptive_percent);
    return guard;
}

// Numeric comparison: -0 equals 0, and a NaN differs from everything.
bool guard_is_default(const PeakGuardSettings& guard) {
    // A setting added to PeakGuardSettings has to be compared here too; otherwise write_rig_text
    // would drop the guard, and the changed value with it, whenever the other members are at their
    // defaults.
    const PeakGuardSettings d{};
    return guard.mode == d.mode && guard.ceiling_db == d.ceiling_db && guard.release_ms == d.release_ms &&
           guard.hold_ms == d.hold_ms && guard.adaptive_percent == d.adaptive_percent;
}

}  // namespace

tv::Result<PresetDocument, std::string> read_rig_text(std::string_view text) {
    auto read = read_json(text, document_type);
    if (!read) return tv::unexpected(std::move(read.error()));
    const nlohmann::json& doc = *read;

    PresetDocument out;
    // at() throws on a missing key. The members read this way are marked required in the tables,
    // so the check above has already turned a file without them into an error result.
    out.schema_version = doc.at("schemaVersion").get<std::uint32_t>();
    out.name = doc.at("name").get<std::string>();
    if (const auto it = doc.find("author"); it != doc.end()) out.author = it->get<std::string>();
    // An absent chain and a null one both leave the member unset, which is distinct from an empty
    // list.
    if (const auto it = doc.find("chain"); it != doc.end() && !it->is_null())
        out.chain = it->get<std::vector<std::string>>();
    for (const auto& [key, module] : doc.at("modules").items()) {
        ModuleWire wire;
        wire.enabled = module.at("enabled").get<bool>();
        for (const auto& [control, value] : module.at("controls").items())
            wire.controls.emplace(control, static_cast<float>(value.get<double>()));
        out.modules.emplace(key, std::move(wire));
    }
    const nlohmann::json& master = doc.at("master");
    out.master.level_db = f32_member(master, "level_db", 0.0f);
    out.master.limiter = master.at("limiter").get<bool>();
    if (const auto it = master.find("guard"); it != master.end()) out.master.guard = guard_from(*it);
    out.master.tempo_bpm = f32_member(master, "tempo_bpm", engine::tempo_default_bpm);
    return out;
}

std::string write_rig_text(const PresetDocument& document) {
    JsonWriter w;
    w.begin_object();
    w.key("schemaVersion");
    w.value_u32(document.schema_version);
    w.key("name");
    w.value_string(document.name);
    w.key("author");
    w.value_string(document.author);
    // An empty chain is still written, as an empty array, so that it does not read back as unset.
    if (document.chain) {
        w.key("chain");
        w.begin_array();
        for (const auto& key : *document.chain) w.value_string(key);
        w.end_array();
    }
    w.key("modules");
    w.begin_object();
    for (const auto& [key, wire] : document.modules) {
        w.key(key);
        w.begin_object();
        w.key("enabled");
        w.value_bool(wire.enabled);
        w.key("controls");
        w.begin_object();
        for (const auto& [control, value] : wire.controls) {
            w.key(control);
            w.value_f32(value);
        }
        w.end_object();
        w.end_object();
    }
    w.end_object();

    const MasterWire& master = document.master;
    w.key("master");
    w.begin_object();
    w.key("level_db");
    w.value_f32(master.level_db);
    w.key("limiter");
    w.value_bool(master.limiter);
    // One changed member is enough to write all four numbers: a guard that differs just in hold_ms
    // also gets its ceiling, release and adaptive values.
    if (!guard_is_default(master.guard)) {
        const PeakGuardSettings& g = master.guard;
        w.key("guard");
        w.begin_object();
        // Live is implied by leaving the key out. Such a guard reads back as Live only while Live
        // is the default mode of PeakGuardSettings.
        if (g.mode == PeakGuardMode::TruePeak) {
            w.key("mode");
            w.value_string(mode_true_peak);
        }
        w.key("ceilingDb");
        w.value_f32(g.ceiling_db);
        w.key("releaseMs");
        w.value_f32(g.release_ms);
        w.key("holdMs");
        w.value_f32(g.hold_ms);
        w.key("adaptivePercent");
        w.value_f32(g.adaptive_percent);
        w.end_object();
    }
    w.key("tempo_bpm");
    w.value_f32(master.tempo_bpm);
    w.end_object();
    w.end_object();
    return w.take();
}

}  // namespace tv::app

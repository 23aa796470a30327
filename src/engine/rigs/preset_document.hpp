#pragma once

#include "common/result.hpp"
#include "engine/rigs/rack_state.hpp"
#include "fx/dynamics/peak_guard.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv::engine {

inline constexpr std::uint32_t preset_schema_version = 1;

// One module's stored settings; controls in their own units, by control key.
struct ModuleWire {
    bool enabled = false;
    std::map<std::string, float> controls;

    bool operator==(const ModuleWire&) const = default;
};

struct MasterWire {
    float level_db = master_level_default_db;
    bool limiter = true;  // the peak guard's switch
    fx::PeakGuardSettings guard{};
    float tempo_bpm = tempo_default_bpm;

    bool operator==(const MasterWire&) const = default;
};

// A rig as stored in files and rig banks. Maps are ordered by the byte order of keys.
struct PresetDocument {
    std::uint32_t schema_version = preset_schema_version;
    std::string name;
    std::string author;
    std::optional<std::vector<std::string>> chain;  // none means the default chain
    std::map<std::string, ModuleWire> modules;
    MasterWire master;

    bool operator==(const PresetDocument&) const = default;
};

// Errors of the rack engine, the rig library and the settings store.
struct RackError {
    struct NoSuchModule {
        std::string module_key;
    };
    struct NoSuchControl {
        std::string module_key;
        std::string control_key;
    };
    struct UnsupportedPresetSchema {
        std::uint32_t found;
        std::uint32_t expected;
    };
    struct UnsupportedSettingsSchema {
        std::uint32_t found;
        std::uint32_t expected;
    };
    struct InvalidJson {
        std::string path;
        std::string message;  // the reader's message
    };
    struct Io {
        std::string action;  // "create", "read", "encode", "save", "list", "open", "lock", "delete"
        std::string path;
        std::string message;  // as a rule the system's error text
    };

    std::variant<NoSuchModule, NoSuchControl, UnsupportedPresetSchema, UnsupportedSettingsSchema, InvalidJson, Io>
        value;

    // The full description, e.g. "unknown rack module `fuzz`".
    std::string fmt() const;
};

// The text shown to the user: invalid JSON without its path, an I/O failure as its
// error text alone, everything else as its description.
std::string rack_error_message(const RackError& error);

// Builds the rack a document describes: version check, unknown modules and controls
// refused, values clamped, kinds outside a given chain switched off, then sanitised.
tv::Result<RackState, RackError> rack_from_document(const PresetDocument& document);

// The document that stores the rack under this name.
PresetDocument document_from_rack(std::string name, const RackState& rack);

}  // namespace tv::engine

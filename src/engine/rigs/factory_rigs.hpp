#pragma once

#include "engine/catalogue/module_kind.hpp"
#include "engine/rigs/rack_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tv::engine {

inline constexpr std::size_t factory_rig_count = 36;
// The first factory rig is the default rack itself.
inline constexpr std::string_view default_factory_rig_name = "Crystal Studio Clean";

// Filter groups of the rig browser.
enum class RigCategory : std::uint8_t { Clean = 0, Rock = 1, Metal = 2, Lead = 3, Blues = 4, Ambient = 5 };

// Where a rig in a stored record comes from; written as "factory" or "user".
enum class PresetSource : std::uint8_t { Factory = 0, User = 1 };

// Exactly "factory" or "user"; anything else is none.
std::optional<PresetSource> parse_preset_source(std::string_view text);
std::string_view preset_source_text(PresetSource source);

struct FactorySetting {
    std::string_view key;
    float value;
};

// One module switched on by a factory rig, with its settings in order.
class FactoryModule {
public:
    static constexpr std::size_t capacity = 10;

    constexpr FactoryModule() = default;
    template <std::size_t N>
    constexpr FactoryModule(ModuleKind kind, const FactorySetting (&settings)[N]) : kind_(kind), count_(N) {
        static_assert(N <= capacity, "raise FactoryModule::capacity");
        for (std::size_t i = 0; i < N; ++i) settings_[i] = settings[i];
    }

    constexpr ModuleKind kind() const { return kind_; }
    constexpr std::span<const FactorySetting> settings() const { return {settings_.data(), count_}; }

private:
    ModuleKind kind_{};
    std::array<FactorySetting, capacity> settings_{};
    std::size_t count_ = 0;
};

// The compact definition a factory rack is built from.
class FactoryRig {
public:
    static constexpr std::size_t capacity = 8;

    template <std::size_t N>
    constexpr FactoryRig(std::string_view name, std::optional<float> tempo_bpm, const FactoryModule (&modules)[N])
        : name_(name), tempo_bpm_(tempo_bpm), count_(N) {
        static_assert(N <= capacity, "raise FactoryRig::capacity");
        for (std::size_t i = 0; i < N; ++i) modules_[i] = modules[i];
    }

    constexpr std::string_view name() const { return name_; }
    // Absent means the default tempo of 120.
    constexpr std::optional<float> tempo_bpm() const { return tempo_bpm_; }
    constexpr std::span<const FactoryModule> modules() const { return {modules_.data(), count_}; }

private:
    std::string_view name_;
    std::optional<float> tempo_bpm_;
    std::array<FactoryModule, capacity> modules_{};
    std::size_t count_ = 0;
};

// The 36 factory rig names in display order.
std::span<const std::string_view, factory_rig_count> factory_rig_names();
// The definitions of every factory rig but the first, in display order.
std::span<const FactoryRig> factory_rig_definitions();
// The factory rack of that exact name (sanitised), or none for any other name.
std::optional<RackState> factory_preset_by_name(std::string_view name);
// The rack of a definition: base settings, every module off but the listed ones and
// the limiter, default chain.
RackState build_factory_rack(const FactoryRig& definition);
// The category of a factory rig; any other name is Ambient.
RigCategory rig_category(std::string_view name);

}  // namespace tv::engine

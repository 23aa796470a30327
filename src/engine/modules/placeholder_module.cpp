/*
 * Builds a module that does no processing of its own and only reports the channel mode its kind
 * has in a table.
 */
#include "engine/modules/placeholder_module.hpp"

#include <array>

namespace tv::engine {
namespace {

// Indexed by the ModuleKind value, so the rows must follow the enum's order. A missing row at the
// end would still compile and take ChannelMode's zero value.
constexpr std::array<ChannelMode, module_kind_count> kModes{
    ChannelMode::Mono,   ChannelMode::Either, ChannelMode::Mono,   ChannelMode::Mono,   ChannelMode::Mono,
    ChannelMode::Mono,   ChannelMode::Mono,   ChannelMode::Mono,   ChannelMode::Mono,   ChannelMode::Mono,
    ChannelMode::Stereo, ChannelMode::Stereo, ChannelMode::Stereo, ChannelMode::Stereo, ChannelMode::Stereo,
    ChannelMode::Stereo, ChannelMode::Either, ChannelMode::Either, ChannelMode::Stereo, ChannelMode::Stereo,
    ChannelMode::Stereo,
};

class PlaceholderModule final : public RackModule {
public:
    explicit PlaceholderModule(ChannelMode mode) : mode_(mode) {}
    ChannelMode channel_mode() const override { return mode_; }
    void set_controls(ControlValues, const ModuleKindInfo&) override {}
    void reset() override {}

private:
    ChannelMode mode_;
};

}  // namespace

// The kind is not range-checked and must be below module_kind_count. The sample rate is unused.
std::unique_ptr<RackModule> make_placeholder_module(ModuleKind kind, float) {
    return std::make_unique<PlaceholderModule>(kModes[static_cast<std::size_t>(kind)]);
}

}  // namespace tv::engine

#pragma once

#include "plugin/vst3/interfaces.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tv::plugin {

inline constexpr std::string_view plugin_vendor = "Zenvik Software";
inline constexpr std::string_view plugin_url = "https://zenviksoftware.com";
inline constexpr std::string_view plugin_class_name = "Tessarvolind";
inline constexpr std::string_view plugin_sub_categories = "Fx|Distortion";
inline constexpr std::string_view plugin_version = "0.1.14";
inline constexpr std::string_view plugin_sdk_version = "VST 3.8.1";

// Runs before every factory is made: registers the editor window hook of this
// build, once per process.
void plugin_module_init();

// The module's factory: one class, the processor-and-controller object.
class PluginFactory final : public vst3::IPluginFactory2 {
public:
    // A new factory with one reference owned by the caller.
    static PluginFactory* create();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 countClasses() override;
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;

private:
    PluginFactory() = default;
    std::atomic<std::int64_t> refs_{1};
};

}  // namespace tv::plugin

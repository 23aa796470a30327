// The module's three C entry points; the bundle's version script exports only these.

#include "common/tracked_threads.hpp"
#include "plugin/plugin_factory.hpp"

#include <chrono>

namespace tv::plugin {
// Defined by the bundle's editor (apps/vst3): ends the editor's own helper threads.
// Weak, so the module links without an editor.
__attribute__((weak)) bool bundle_module_exit();
}  // namespace tv::plugin

extern "C" {

__attribute__((visibility("default"))) tv::plugin::vst3::IPluginFactory* GetPluginFactory() {
    try {
        return tv::plugin::PluginFactory::create();
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }

// The host unloads the module next: helper threads still running (a folder opener's
// watcher, the renderer's pool) must end first, or they would run in unmapped code.
__attribute__((visibility("default"))) bool ModuleExit() {
    const bool joined = tv::join_tracked_threads(std::chrono::seconds(5));
    const bool ended = tv::plugin::bundle_module_exit == nullptr || tv::plugin::bundle_module_exit();
    return joined && ended;
}

}

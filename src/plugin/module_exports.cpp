// The module's three C entry points; the bundle's version script exports only these.

#include "common/tracked_threads.hpp"
#include "plugin/plugin_factory.hpp"

#include <chrono>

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
// watcher) must end first, or they would run in unmapped code.
__attribute__((visibility("default"))) bool ModuleExit() {
    return tv::join_tracked_threads(std::chrono::seconds(5));
}

}

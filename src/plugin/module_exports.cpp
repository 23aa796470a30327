// The module's three C entry points; the bundle's version script exports only these.

#include "plugin/plugin_factory.hpp"

extern "C" {

__attribute__((visibility("default"))) tv::plugin::vst3::IPluginFactory* GetPluginFactory() {
    try {
        return tv::plugin::PluginFactory::create();
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }

__attribute__((visibility("default"))) bool ModuleExit() { return true; }

}

/*
 * Gives the host its way into the plug-in: it obtains a factory, reads the description of the
 * single class, and asks for an instance by class id and interface id. Making a factory first
 * registers the editor window hook, so the hook is in place before that factory can create a
 * component. The class id written into the descriptions is the one createInstance compares
 * against, which ties the two steps together.
 */
#include "plugin/plugin_factory.hpp"

#include "plugin/editor_session.hpp"
#include "plugin/host_call.hpp"
#include "plugin/plugin_component.hpp"
#include "plugin/text_fields.hpp"

#include <cstring>
#include <mutex>
#include <optional>

namespace tv::plugin {

// Defined by the bundle's editor (apps/vst3); weak, so the plug-in library links without it.
__attribute__((weak)) std::optional<EditorWindowHook> bundle_editor_window_hook();

namespace {

using namespace vst3;

// A template because PClassInfo and PClassInfo2 are separate structs that share these field names.
// It sets only the shared fields, so callers clear the struct first.
template <typename Info>
void fill_class_info(Info& info) {
    // Copies as many bytes as the id has, so plugin_class_id must not be longer than cid.
    std::memcpy(info.cid, plugin_class_id.data(), plugin_class_id.size());
    info.cardinality = PClassInfo::kManyInstances;
    copy_to_char8(kVstAudioEffectClass, info.category, sizeof info.category);
    copy_to_char8(plugin_class_name, info.name, sizeof info.name);
}

// The editor window this build ships: the bundle's, where it is linked in; none in
// binaries that link the plug-in library alone, so createView gives no view there.
std::optional<EditorWindowHook> shipped_editor_window_hook() {
    // A weak function that nothing defines has a null address, so this test must come before the
    // call.
    if (bundle_editor_window_hook == nullptr) return std::nullopt;
    return bundle_editor_window_hook();
}

}  // namespace

void plugin_module_init() {
    static std::once_flag once;
    // Threads that arrive during the first run wait for it to finish. If registration throws, the
    // flag stays open and the next call tries again.
    std::call_once(once, [] {
        if (auto hook = shipped_editor_window_hook()) register_editor_window_hook(std::move(*hook));
    });
}

PluginFactory* PluginFactory::create() {
    plugin_module_init();
    return new PluginFactory();
}

tresult PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    // IPluginFactory2 extends IPluginFactory, which extends FUnknown, so one pointer serves the
    // three ids.
    if (same_id(iid, FUnknown::iid) || same_id(iid, IPluginFactory::iid) || same_id(iid, IPluginFactory2::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory2*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

// Relaxed order is enough, as the caller already holds a reference that keeps the object alive.
uint32 PluginFactory::addRef() { return static_cast<uint32>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32 PluginFactory::release() {
    // Acquire-release order lets the thread that deletes see what other threads wrote before their
    // release. The count is kept in a local because refs_ is gone after the delete.
    const std::int64_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return static_cast<uint32>(now);
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    return guarded(kResultFalse, [&] {
        if (info == nullptr) return kInvalidArgument;
        copy_to_char8(plugin_vendor, info->vendor, sizeof info->vendor);
        copy_to_char8(plugin_url, info->url, sizeof info->url);
        copy_to_char8("", info->email, sizeof info->email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    });
}

// Index 0 is therefore the only one the class info calls accept; a second class would need changes
// there and in createInstance.
int32 PluginFactory::countClasses() { return 1; }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    return guarded(kResultFalse, [&] {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        fill_class_info(*info);
        return kResultOk;
    });
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    return guarded(kResultFalse, [&] {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        fill_class_info(*info);
        // Leaves out the distributable flag: processor and controller are one object and cannot be
        // split over two processes.
        info->classFlags = 0;
        copy_to_char8(plugin_sub_categories, info->subCategories, sizeof info->subCategories);
        copy_to_char8(plugin_vendor, info->vendor, sizeof info->vendor);
        copy_to_char8(plugin_version, info->version, sizeof info->version);
        copy_to_char8(plugin_sdk_version, info->sdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    });
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    return guarded(kResultFalse, [&] {
        // The result is cleared only when the host gave somewhere to write it.
        if (obj != nullptr) *obj = nullptr;
        if (cid == nullptr || iid == nullptr || obj == nullptr) return kInvalidArgument;
        // The ids are raw bytes despite the string type and may contain zeros, so a text compare
        // would not do.
        if (!same_id(cid, plugin_class_id)) return kNoInterface;
        // Creation gives one reference and a known interface adds a second; the release below
        // leaves exactly the host's one. For an unknown id the count goes from 1 to 0.
        PluginComponent* component = PluginComponent::create();
        void* found = component->interface_for(iid);
        // Drops the creation reference: frees the object when the id was unknown.
        component->release();
        if (found == nullptr) return kNoInterface;
        *obj = found;
        return kResultOk;
    });
}

}  // namespace tv::plugin

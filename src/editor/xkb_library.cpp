/*
 * Opens the two keyboard libraries at run time and collects their functions in a table of
 * pointers. xkb_library returns the table for the names currently set, opening the libraries on
 * the first request for those names and answering from the registry afterwards, failures included.
 * One mutex guards both the names and the results.
 */
#include "editor/xkb_library.hpp"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tv::editor {
namespace {

void* open_first(const std::string& name, const std::string& fallback) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded afterwards.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && !fallback.empty()) handle = dlopen(fallback.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The pointer type comes from the slot, but dlsym checks no types: the symbol string must name the
// same function as the member it fills.
template <typename F>
bool bind(void* handle, const char* symbol, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, symbol));
    return slot != nullptr;
}

// Nothing here is closed with dlclose, because the pointers in the table are valid only while
// their libraries stay loaded.
std::optional<XkbLibrary> open_library(const XkbLibraryNames& names) {
    void* common = open_first(names.common, names.common_fallback);
    if (common == nullptr) return std::nullopt;
    void* x11 = open_first(names.x11, names.x11_fallback);
    if (x11 == nullptr) return std::nullopt;
    XkbLibrary lib;
    // The chain stops at the first missing symbol and the whole table is then dropped, so users of
    // a returned table need not test single pointers. A new member needs its own line here, or it
    // stays null.
    const bool ok = bind(common, "xkb_context_new", lib.context_new) &&
                    bind(common, "xkb_context_unref", lib.context_unref) &&
                    bind(common, "xkb_keymap_unref", lib.keymap_unref) &&
                    bind(common, "xkb_state_unref", lib.state_unref) &&
                    bind(common, "xkb_state_update_mask", lib.state_update_mask) &&
                    bind(common, "xkb_state_key_get_one_sym", lib.state_key_get_one_sym) &&
                    bind(common, "xkb_state_key_get_utf8", lib.state_key_get_utf8) &&
                    bind(common, "xkb_keysym_to_utf32", lib.keysym_to_utf32) &&
                    bind(common, "xkb_keysym_to_utf8", lib.keysym_to_utf8) &&
                    bind(common, "xkb_compose_table_new_from_locale", lib.compose_table_new_from_locale) &&
                    bind(common, "xkb_compose_table_unref", lib.compose_table_unref) &&
                    bind(common, "xkb_compose_state_new", lib.compose_state_new) &&
                    bind(common, "xkb_compose_state_unref", lib.compose_state_unref) &&
                    bind(common, "xkb_compose_state_feed", lib.compose_state_feed) &&
                    bind(common, "xkb_compose_state_reset", lib.compose_state_reset) &&
                    bind(common, "xkb_compose_state_get_status", lib.compose_state_get_status) &&
                    bind(common, "xkb_compose_state_get_utf8", lib.compose_state_get_utf8) &&
                    bind(x11, "xkb_x11_setup_xkb_extension", lib.x11_setup_xkb_extension) &&
                    bind(x11, "xkb_x11_get_core_keyboard_device_id", lib.x11_get_core_keyboard_device_id) &&
                    bind(x11, "xkb_x11_keymap_new_from_device", lib.x11_keymap_new_from_device) &&
                    bind(x11, "xkb_x11_state_new_from_device", lib.x11_state_new_from_device);
    if (!ok) return std::nullopt;
    return lib;
}

// Process-wide: every name set is tried once; its handles and result stay for the
// process's life, so a missing library is not searched for on every key.
struct Registry {
    std::mutex mutex;
    XkbLibraryNames current;
    // An empty optional records a failed attempt. The unique_ptr gives each table a fixed address,
    // so pointers already handed out survive when the vector grows.
    std::vector<std::pair<XkbLibraryNames, std::unique_ptr<std::optional<XkbLibrary>>>> opened;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

const XkbLibrary* xkb_library() {
    Registry& r = registry();
    // Held while the libraries are opened, so two threads cannot both open the same names.
    std::lock_guard lock(r.mutex);
    for (const auto& [names, lib] : r.opened) {
        // All four names must match for an earlier result to be reused.
        if (names == r.current) return lib->has_value() ? &**lib : nullptr;
    }
    auto lib = std::make_unique<std::optional<XkbLibrary>>(open_library(r.current));
    // Taken before the move below, which hands over ownership but leaves the table where it is.
    const XkbLibrary* result = lib->has_value() ? &**lib : nullptr;
    r.opened.emplace_back(r.current, std::move(lib));
    return result;
}

void set_xkb_library_names(XkbLibraryNames names) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only later lookups change: tables already returned stay valid, and going back to earlier
    // names finds their old result.
    r.current = std::move(names);
}

}  // namespace tv::editor

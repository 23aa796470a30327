#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace tv::editor {

// libxkbcommon and libxkbcommon-x11, opened at run time so that a machine without them
// loses only key input. Each set of names is opened once per process and stays open.
struct XkbLibrary {
    decltype(&::xkb_context_new) context_new = nullptr;
    decltype(&::xkb_context_unref) context_unref = nullptr;
    decltype(&::xkb_keymap_unref) keymap_unref = nullptr;
    decltype(&::xkb_state_unref) state_unref = nullptr;
    decltype(&::xkb_state_update_mask) state_update_mask = nullptr;
    decltype(&::xkb_state_key_get_one_sym) state_key_get_one_sym = nullptr;
    decltype(&::xkb_state_key_get_utf8) state_key_get_utf8 = nullptr;
    decltype(&::xkb_keysym_to_utf32) keysym_to_utf32 = nullptr;
    decltype(&::xkb_keysym_to_utf8) keysym_to_utf8 = nullptr;
    decltype(&::xkb_compose_table_new_from_locale) compose_table_new_from_locale = nullptr;
    decltype(&::xkb_compose_table_unref) compose_table_unref = nullptr;
    decltype(&::xkb_compose_state_new) compose_state_new = nullptr;
    decltype(&::xkb_compose_state_unref) compose_state_unref = nullptr;
    decltype(&::xkb_compose_state_feed) compose_state_feed = nullptr;
    decltype(&::xkb_compose_state_reset) compose_state_reset = nullptr;
    decltype(&::xkb_compose_state_get_status) compose_state_get_status = nullptr;
    decltype(&::xkb_compose_state_get_utf8) compose_state_get_utf8 = nullptr;
    decltype(&::xkb_x11_setup_xkb_extension) x11_setup_xkb_extension = nullptr;
    decltype(&::xkb_x11_get_core_keyboard_device_id) x11_get_core_keyboard_device_id = nullptr;
    decltype(&::xkb_x11_keymap_new_from_device) x11_keymap_new_from_device = nullptr;
    decltype(&::xkb_x11_state_new_from_device) x11_state_new_from_device = nullptr;
};

// Names tried for each library: the versioned name first, then the development link.
struct XkbLibraryNames {
    std::string common = "libxkbcommon.so.0";
    std::string common_fallback = "libxkbcommon.so";
    std::string x11 = "libxkbcommon-x11.so.0";
    std::string x11_fallback = "libxkbcommon-x11.so";
    friend bool operator==(const XkbLibraryNames&, const XkbLibraryNames&) = default;
};

// The libraries under the current names, or null when either cannot be opened or lacks
// a symbol.
const XkbLibrary* xkb_library();

// Test seam: the names later calls of xkb_library() open.
void set_xkb_library_names(XkbLibraryNames names);

}  // namespace tv::editor

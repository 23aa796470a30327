#pragma once

#include "app/actions/action.hpp"
#include "app/platform/redraw_notifier.hpp"
#include "app/storage/theme_prefs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

struct AppView;
struct UiState;

// What the application state needs of the window toolkit, the shell that draws the
// window and the update dialog. The desktop program implements it over the real
// toolkit; every call comes on the window thread.
class AppToolkit {
public:
    virtual ~AppToolkit() = default;

    // Start-up: empties the interface data the toolkit kept, then picks the interface
    // language from the system locales when none is stored yet.
    virtual void clear_interface_data() = 0;
    virtual void init_ui_language() = 0;
    // The active interface language's code ("en", "zh-CN", ...), or none when none is set.
    virtual std::optional<std::string> active_language() const = 0;
    // Registers the fonts and installs the start-up theme with the application's colours.
    virtual void apply_app_theme(const ThemePrefs& prefs) = 0;
    // Installs the kit theme built from the preferences; at the start of every pass.
    virtual void apply_theme_prefs(const ThemePrefs& prefs) = 0;

    // The window was asked to close in this frame's input.
    virtual bool close_requested() const = 0;
    virtual void cancel_close() = 0;
    virtual void close() = 0;
    virtual void set_title(const std::string& title) = 0;
    // The toolkit will throw this interface pass away and run it again in the same frame.
    virtual bool will_discard_pass() const = 0;
    // Asks for a new frame; the target accepts calls from any thread.
    virtual std::shared_ptr<RedrawTarget> redraw_target() = 0;

    // Draws the whole window from the view and the frame's copy of the interface state,
    // which the views may edit, and returns the actions the views queued.
    virtual FrameActions draw_shell(const AppView& view, UiState& ui) = 0;
    // Drawn last in every interface pass; touches nothing of the application state.
    virtual void show_update_dialog(std::string_view product, std::string_view version) = 0;
};

}  // namespace tv::app

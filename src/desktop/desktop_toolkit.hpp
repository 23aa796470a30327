#pragma once

// The application's toolkit over the kit context and the desktop window: start-up hooks,
// the close request, the title, the redraw target, the shell and the update dialog.

#include "app/platform/app_toolkit.hpp"
#include "desktop/window_loop.hpp"
#include "kit/context.hpp"

#include <memory>

namespace tv::desktop {

class DesktopToolkit final : public app::AppToolkit {
public:
    DesktopToolkit(kit::Context& context, std::shared_ptr<WindowCommands> window);

    void clear_interface_data() override;
    void init_ui_language() override;
    std::optional<std::string> active_language() const override;
    void apply_app_theme(const app::ThemePrefs& prefs) override;
    void apply_theme_prefs(const app::ThemePrefs& prefs) override;
    bool close_requested() const override;
    void cancel_close() override;
    void close() override;
    void set_title(const std::string& title) override;
    bool will_discard_pass() const override;
    std::shared_ptr<app::RedrawTarget> redraw_target() override;
    app::FrameActions draw_shell(const app::AppView& view, app::UiState& ui) override;
    void show_update_dialog(std::string_view product, std::string_view version) override;

private:
    kit::Context& context_;
    std::shared_ptr<WindowCommands> window_;
    std::shared_ptr<app::RedrawTarget> redraw_;
};

}  // namespace tv::desktop

/*
 * Implements the application's toolkit by forwarding to the kit context, the window's commands and
 * the UI layers. The context is held by reference and must outlive the toolkit, while the window
 * commands are shared with the redraw target and the update dialog's callback. Close handling is
 * split: the request is read from the context, but cancelling or closing goes to the window.
 */
#include "desktop/desktop_toolkit.hpp"

#include "kit/i18n/language.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/shell/draw_shell.hpp"
#include "ui/theme/app_theme.hpp"
#include "update/update_config.hpp"
#include "update_ui/kit_update_host.hpp"

namespace tv::desktop {

namespace {

class WindowRedraw final : public app::RedrawTarget {
public:
    explicit WindowRedraw(std::shared_ptr<WindowCommands> window) : window_(std::move(window)) {}
    void request_redraw() override { window_->request_redraw(); }

private:
    std::shared_ptr<WindowCommands> window_;
};

}  // namespace

// redraw_ is built from the member window_, since the parameter has already been moved from. This
// relies on window_ being declared before redraw_ in the class, because members are initialised in
// declaration order.
DesktopToolkit::DesktopToolkit(kit::Context& context, std::shared_ptr<WindowCommands> window)
    : context_(context), window_(std::move(window)), redraw_(std::make_shared<WindowRedraw>(window_)) {}

void DesktopToolkit::clear_interface_data() { ui::clear_interface_data(context_); }

void DesktopToolkit::init_ui_language() { kit::init_ui_language(context_); }

std::optional<std::string> DesktopToolkit::active_language() const {
    const kit::Language language = kit::read_active_language(context_);
    // Language::None becomes an empty optional, so callers never receive a code for it.
    if (language == kit::Language::None) return std::nullopt;
    return std::string(kit::language_code(language));
}

void DesktopToolkit::apply_app_theme(const app::ThemePrefs& prefs) { ui::apply_app_theme(context_, prefs); }

void DesktopToolkit::apply_theme_prefs(const app::ThemePrefs& prefs) { ui::install_frame_theme(context_, prefs); }

bool DesktopToolkit::close_requested() const { return context_.close_requested(); }

void DesktopToolkit::cancel_close() { window_->cancel_close(); }

void DesktopToolkit::close() { window_->close(); }

void DesktopToolkit::set_title(const std::string& title) { window_->set_title(title); }

bool DesktopToolkit::will_discard_pass() const { return context_.will_discard(); }

std::shared_ptr<app::RedrawTarget> DesktopToolkit::redraw_target() { return redraw_; }

app::FrameActions DesktopToolkit::draw_shell(const app::AppView& view, app::UiState& ui) {
    ui::ShellServices services;
    services.update_menu_item = [](kit::Ui& menu) { return update_ui::show_update_menu_item(menu); };
    return ui::draw_shell(context_, view, ui, services);
}

void DesktopToolkit::show_update_dialog(std::string_view product, std::string_view version) {
    // The callback captures its own shared pointer instead of this, so it can still request a
    // delayed redraw if the toolkit is gone.
    std::shared_ptr<WindowCommands> window = window_;
    update_ui::show_update_dialog(context_, product, version, update::default_update_config(),
                                  [window](double seconds) { window->request_redraw_after(seconds); });
}

}  // namespace tv::desktop

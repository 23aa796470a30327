#pragma once

// The desktop program's application object: the application state behind the window
// loop's eight operations, and the start-up path that opens the window.

#include "app/state/app_state.hpp"
#include "desktop/app.hpp"
#include "desktop/desktop_toolkit.hpp"
#include "desktop/window_loop.hpp"

#include <filesystem>
#include <memory>

namespace tv::desktop {

class TessarvolindApp final : public App {
public:
    TessarvolindApp(kit::Context& context, std::shared_ptr<WindowCommands> window,
                    std::shared_ptr<app::AudioPort> audio);
    void logic(kit::Context& context) override;
    void ui(kit::Context& context) override;
    app::AppState& state() { return *state_; }

private:
    DesktopToolkit toolkit_;
    std::unique_ptr<app::AppState> state_;
};

// The window loop's creator: the application state with the live audio port and the
// desktop's file dialogs.
std::unique_ptr<App> create_app(CreationContext& creation);

// Where the kit's saved memory lives: the data root's "interface-memory.json".
std::filesystem::path interface_memory_file();

// Decodes the icon, opens the window and runs it. 0 when the window closed, 1 (after the
// failure line on standard error) when it could not start.
int run_window();

}  // namespace tv::desktop

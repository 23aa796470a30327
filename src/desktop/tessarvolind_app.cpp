/*
 * Connects the application state to the window loop and starts the program. run_window repairs
 * recordings, then passes create_app to run_native, which builds the object through it and calls
 * logic and ui as frames are built.
 */
#include "desktop/tessarvolind_app.hpp"

#include "app/state/app_frames.hpp"
#include "app/storage/data_root.hpp"
#include "app/platform/desktop_file_dialogs.hpp"
#include "audio/session/recorder.hpp"
#include "desktop/desktop_audio_port.hpp"
#include "desktop/native_options.hpp"

#include <cstdio>

namespace tv::desktop {

// toolkit_ is declared before state_, so it is ready when create_app_state receives it and is
// destroyed after the state.
TessarvolindApp::TessarvolindApp(kit::Context& context, std::shared_ptr<WindowCommands> window,
                                 std::shared_ptr<app::AudioPort> audio)
    : toolkit_(context, std::move(window)) {
    app::AppDependencies dependencies;
    dependencies.audio = std::move(audio);
    dependencies.dialogs = std::make_shared<app::DesktopFileDialogs>();
    state_ = app::create_app_state(toolkit_, std::move(dependencies));
}

void TessarvolindApp::logic(kit::Context&) { app::app_logic(*state_, toolkit_); }

// Runs in every pass of a frame, while logic runs only in pass 0.
void TessarvolindApp::ui(kit::Context&) { app::app_ui(*state_, toolkit_); }

// run_native normally calls this on its layout thread while the main thread is still opening the
// window.
std::unique_ptr<App> create_app(CreationContext& creation) {
    return std::make_unique<TessarvolindApp>(creation.context, creation.window, std::make_shared<DesktopAudioPort>());
}

std::filesystem::path interface_memory_file() { return app::data_root() / "interface-memory.json"; }

int run_window() {
    // Takes cut short by a crash or a kill read whole again before anything else runs.
    audio::repair_takes(app::data_root() / "recordings");
    const NativeOptions options = build_native_options(decode_window_icon(window_icon_png()));
    LoopOptions loop;
    loop.memory_file = interface_memory_file();
    auto ran = run_native(app_name, options, create_app, loop);
    if (!ran) {
        std::fprintf(stderr, "Tessarvolind could not start: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace tv::desktop

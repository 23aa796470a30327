#pragma once

// The updater's view of a kit interface context: the per-context state "Website updates"
// in the kit's memory, redraw requests, the root-viewport test and the dialog; plus the
// interface pass's and the Help menu's entry points.

#include "kit/ids.hpp"
#include "update/update_config.hpp"
#include "update/update_controller.hpp"
#include "update/update_texts.hpp"

#include <functional>
#include <memory>
#include <atomic>
#include <thread>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::update_ui {

// Wakes the window's event loop for a frame after `seconds` (0: now). Called from any
// thread; the shell hands in its event loop's wake-up.
using RedrawWaker = std::function<void(double seconds)>;

// Where the state lives in the context's memory; the entry's type tells it apart.
inline constexpr kit::Id website_updates_id = kit::root_id("Website updates");

class KitUpdateHost final : public update::UpdateHost {
public:
    explicit KitUpdateHost(kit::Context& context, RedrawWaker waker = {});

    bool in_root_viewport() override;
    std::shared_ptr<update::UpdaterState> find_state() override;
    void register_state(std::shared_ptr<update::UpdaterState> state) override;
    void request_redraw() override;
    void request_redraw_after(std::chrono::seconds delay) override;
    update::DialogOutcome show_dialog(const update::DialogSnapshot& snapshot) override;

    // A worker published something while this frame was drawn: one more frame, so that
    // it shows even when no wake-up reaches the event loop.
    void deliver_worker_redraws();

private:
    bool on_window_thread() const;

    // The context is touched only on the thread that draws it; workers leave their
    // requests here for the next frame and wake the event loop.
    kit::Context& context_;
    RedrawWaker waker_;
    std::atomic<std::thread::id> window_thread_;
    std::atomic<bool> pending_redraw_{false};
};

// This context's host, made on first use (with `waker`) and kept in its memory.
std::shared_ptr<KitUpdateHost> update_host(kit::Context& context, RedrawWaker waker = {});

// The dialog's texts in the language in force.
const update::UpdateTexts& update_text(const kit::Context& context);

// Once per frame, last in the interface pass.
void show_update_dialog(kit::Context& context, std::string_view product_id, std::string_view current_version,
                        const update::UpdateConfig& config = update::default_update_config(),
                        RedrawWaker waker = {});

// The Help menu's first entry: draws nothing without a registered state; activating it
// opens the dialog (the row closes its menu itself). True when activated.
bool show_update_menu_item(kit::Ui& menu);

}  // namespace tv::update_ui

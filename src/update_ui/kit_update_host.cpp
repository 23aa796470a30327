/*
 * Connects the update controller to the kit's GUI context. The shared updater state and the host
 * object live in the context's temporary storage under fixed ids, so each frame and the menu entry
 * find the same ones. Redraw requests from a worker do not touch the context: they set an atomic
 * flag and wake the window, and the next pass on the window thread delivers them.
 */
#include "update_ui/kit_update_host.hpp"

#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/menus/menu_row.hpp"
#include "kit/ui.hpp"
#include "update_ui/update_modal.hpp"

#include <imgui.h>

namespace tv::update_ui {

namespace {

// The registration "Website updates": only the shared reference, no per-pass work.
struct WebsiteUpdates {
    std::shared_ptr<update::UpdaterState> state;
};

struct HostEntry {
    std::shared_ptr<KitUpdateHost> host;
};

}  // namespace

KitUpdateHost::KitUpdateHost(kit::Context& context, RedrawWaker waker)
    : context_(context), waker_(std::move(waker)), window_thread_(std::this_thread::get_id()) {}

bool KitUpdateHost::on_window_thread() const { return window_thread_.load() == std::this_thread::get_id(); }

// Also records the calling thread as the window thread, which on_window_thread compares against
// when a redraw is requested.
bool KitUpdateHost::in_root_viewport() {
    // A kit context draws one window; a frame of another context (a second window) is not ours.
    window_thread_.store(std::this_thread::get_id());
    if (ImGui::GetCurrentContext() != context_.imgui_context()) return false;
    return true;
}

std::shared_ptr<update::UpdaterState> KitUpdateHost::find_state() {
    const std::optional<WebsiteUpdates> entry = context_.read_temp<WebsiteUpdates>(website_updates_id);
    return entry ? entry->state : nullptr;
}

void KitUpdateHost::register_state(std::shared_ptr<update::UpdaterState> state) {
    context_.write_temp<WebsiteUpdates>(website_updates_id, WebsiteUpdates{std::move(state)});
}

void KitUpdateHost::request_redraw() {
    if (on_window_thread()) {
        context_.request_redraw();
        return;
    }
    // The flag is set before the wake-up, so a pass started by the waker finds it. Without a waker
    // the request waits for the next pass that happens anyway.
    pending_redraw_.store(true);
    if (waker_) waker_(0.0);
}

// Off the window thread only the waker carries the delay; no flag is set, because that would
// redraw at once.
void KitUpdateHost::request_redraw_after(std::chrono::seconds delay) {
    const double seconds = static_cast<double>(delay.count());
    if (on_window_thread()) {
        context_.request_redraw_after(seconds);
        return;
    }
    if (waker_) waker_(seconds);
}

void KitUpdateHost::deliver_worker_redraws() {
    // Reading and clearing in one atomic step means a request arriving at the same moment is
    // either delivered now or kept for the next pass, not lost.
    if (pending_redraw_.exchange(false)) context_.request_redraw();
}

update::DialogOutcome KitUpdateHost::show_dialog(const update::DialogSnapshot& snapshot) {
    return show_update_modal(context_, update_modal_id, snapshot.current_version, snapshot.automatic, snapshot.phase,
                             update_text(context_));
}

std::shared_ptr<KitUpdateHost> update_host(kit::Context& context, RedrawWaker waker) {
    const kit::Id id = website_updates_id.with("host");
    // The first call's waker is the one kept; later calls return the stored host and drop theirs.
    if (std::optional<HostEntry> entry = context.read_temp<HostEntry>(id)) return entry->host;
    auto host = std::make_shared<KitUpdateHost>(context, std::move(waker));
    context.write_temp<HostEntry>(id, HostEntry{host});
    return host;
}

const update::UpdateTexts& update_text(const kit::Context& context) {
    return update::update_texts_for(kit::language_code(kit::read_active_language(context)));
}

void show_update_dialog(kit::Context& context, std::string_view product_id, std::string_view current_version,
                        const update::UpdateConfig& config, RedrawWaker waker) {
    const std::shared_ptr<KitUpdateHost> host = update_host(context, std::move(waker));
    update::show_update_dialog(host, product_id, current_version, config);
    // Runs after the dialog on the window thread, where the context may be asked directly.
    host->deliver_worker_redraws();
}

bool show_update_menu_item(kit::Ui& menu) {
    kit::Context& context = menu.context();
    const std::optional<WebsiteUpdates> entry = context.read_temp<WebsiteUpdates>(website_updates_id);
    // The state is registered by the first show_update_dialog pass, so until then no menu row is
    // drawn.
    if (!entry || !entry->state) return false;
    kit::MenuRow row = kit::menu_label(update_text(context).title());
    row.icon = kit_icon(update::update_menu_icon(entry->state));
    if (!row.show(menu).activated()) return false;
    // Only sets the open flag; the modal appears when show_update_dialog next runs, in the same
    // frame if it comes after the menu.
    update::open_update_dialog(entry->state);
    return true;
}

}  // namespace tv::update_ui

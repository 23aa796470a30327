/*
 * Connects the host's plug-in view calls to an editor session. The view stores a logical size and
 * a content scale and derives physical pixels from them when needed; the host speaks in physical
 * pixels, so onSize converts back. attached opens a session and starts its timer, removed undoes
 * both, and calls in between reach the session as events. The logical size is guarded by
 * size_lock_, which is never held across a call to the host or the session, because a host may
 * call back into the view at once.
 */
#include "plugin/plugin_view.hpp"

#include "plugin/editor_parent.hpp"
#include "plugin/host_call.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace tv::plugin {
namespace {

using namespace vst3;

// Held in 64 bits so that the clamps below compare before anything is narrowed.
constexpr std::int64_t int32_max = std::numeric_limits<int32>::max();
constexpr std::int64_t int32_min = std::numeric_limits<int32>::min();
// Differences between scale factors below this are the same factor.
constexpr float scale_epsilon = 1.1920929e-7f;

std::uint32_t to_u32_at_least_1(double v) {
    // Written as a negation so that NaN also ends up as 1; converting NaN or an out-of-range
    // double to an integer is undefined.
    if (!(v >= 1.0)) return 1;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

int32 saturate_i32(std::int64_t v) { return static_cast<int32>(std::clamp(v, int32_min, int32_max)); }

// right - left as an edge would move: saturating at the 32-bit limits.
std::int64_t extent(int32 from, int32 to) {
    // Widened before subtracting: from -2000000000 to 2000000000 is 4000000000, which would
    // overflow 32 bits and comes back as 2147483647. An inverted edge pair gives a negative extent
    // that callers must handle.
    return std::clamp(static_cast<std::int64_t>(to) - from, int32_min, int32_max);
}

// Neither text may be null, so callers check the host's pointer first.
bool same_text(FIDString a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

float effective_content_scale(float stored) {
    // Must come before the clamp, which would let NaN through. Infinity gives 1.0 as well, not
    // 4.0.
    if (!std::isfinite(stored)) return 1.0f;
    return std::clamp(stored, 0.5f, 4.0f);
}

std::uint32_t physical_pixels(std::uint32_t logical, float scale) {
    // For example 333 logical pixels at 1.25 are 416.25 and become 416; a logical size of 0
    // becomes 1.
    return to_u32_at_least_1(std::round(static_cast<double>(logical) * static_cast<double>(scale)));
}

PluginView* PluginView::create(std::shared_ptr<EditorLink> link, std::shared_ptr<EditorHost> host) {
    return new PluginView(std::move(link), std::move(host));
}

PluginView::PluginView(std::shared_ptr<EditorLink> link, std::shared_ptr<EditorHost> host)
    : link_(std::move(link)), host_(std::move(host)) {}

tresult PluginView::queryInterface(const TUID iid, void** obj) {
    return guarded(kResultFalse, [&] {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kInvalidArgument;
        // The two interfaces are separate bases, so the host must get the address of the base it
        // asked for.
        if (same_id(iid, FUnknown::iid) || same_id(iid, IPlugView::iid)) {
            *obj = static_cast<IPlugView*>(this);
        } else if (same_id(iid, IPlugViewContentScaleSupport::iid)) {
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        } else {
            return kNoInterface;
        }
        // Reached only for a known id, so a refused query leaves the count alone.
        addRef();
        return kResultOk;
    });
}

uint32 PluginView::addRef() {
    const std::int64_t before = refs_.fetch_add(1, std::memory_order_relaxed);
    // A wrapped count would turn negative and could later free a view still in use, so the process
    // stops instead.
    if (before == std::numeric_limits<std::int64_t>::max()) std::abort();
    return static_cast<uint32>(before + 1);
}

uint32 PluginView::release() {
    const std::int64_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) {
        // The editor is closed while the view is still whole; deleting it afterwards drops its
        // shares of host_ and link_.
        guarded(0, [&] {
            host_->close_editor();
            return 0;
        });
        delete this;
    }
    return static_cast<uint32>(now);
}

PluginView::Size PluginView::logical_size() const {
    // Copies both numbers under the lock, so width and height come from the same update.
    std::lock_guard lock(size_lock_);
    return logical_;
}

float PluginView::scale() const { return effective_content_scale(content_scale_.load(std::memory_order_relaxed)); }

PluginView::Size PluginView::physical_size() const {
    const Size logical = logical_size();
    const float s = scale();
    return {physical_pixels(logical.width, s), physical_pixels(logical.height, s)};
}

void PluginView::request_resize() {
    // The frame comes with a reference that is given back at the end, which keeps it alive even if
    // the host replaces it during resizeView.
    IPlugFrame* frame = host_->frame();
    if (frame == nullptr) return;
    const Size physical = physical_size();
    ViewRect rect{0, 0, saturate_i32(physical.width), saturate_i32(physical.height)};
    // No lock is held: hosts answer with onSize from inside resizeView.
    frame->resizeView(static_cast<IPlugView*>(this), &rect);
    frame->release();
}

tresult PluginView::isPlatformTypeSupported(FIDString type) {
    return guarded(kResultFalse, [&] {
        if (type == nullptr) return kInvalidArgument;
        if (same_text(type, platform_type_x11_embed) || same_text(type, platform_type_frame_surface)) {
            return kResultTrue;
        }
        return kResultFalse;
    });
}

tresult PluginView::attached(void* parent, FIDString type) {
    return guarded(kResultFalse, [&] {
        if (parent == nullptr || type == nullptr) return kInvalidArgument;
        const bool frame_surface = same_text(type, platform_type_frame_surface);
        if (!frame_surface && !same_text(type, platform_type_x11_embed)) return kInvalidArgument;
        // One session at a time: a second attach is refused until removed has closed the first.
        if (bridge().closed() || host_->has_session()) return kResultFalse;
        link_->note_attach();

        // For X11 the host passes the window id itself in the pointer argument, so it is converted
        // and never dereferenced. For a frame surface the argument leads to a record that is read
        // below.
        EditorParent where = X11Parent{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent))};
        if (frame_surface) {
            const auto record = frame_surface_from_host(parent);
            if (!record) return kInvalidArgument;
            where = *record;
        }
        frame_surface_mode_ = frame_surface;

        const Size physical = physical_size();
        auto session = EditorSession::open(link_, where, physical.width, physical.height, scale());
        if (session == nullptr || !host_->install_session(std::move(session), bridge())) {
            // The mode was set before the session was opened, so a failure has to take it back.
            frame_surface_mode_ = false;
            return kResultFalse;
        }
        // Only once a session is installed; setFrame does the same when the frame arrives after
        // the attach.
        host_->register_timer(link_->bridge());
        return kResultOk;
    });
}

tresult PluginView::removed() {
    return guarded(kResultFalse, [&] {
        // Undoes attached in reverse: the timer stops before its session closes, and the frame is
        // let go last.
        host_->unregister_timer();
        host_->close_session();
        frame_surface_mode_ = false;
        bridge().flush();
        host_->release_frame();
        return kResultOk;
    });
}

// Keys and the wheel reach the editor through its own window.
tresult PluginView::onWheel(float) { return kResultFalse; }
tresult PluginView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult PluginView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult PluginView::getSize(ViewRect* size) {
    return guarded(kResultFalse, [&] {
        if (size == nullptr) return kInvalidArgument;
        const Size physical = physical_size();
        *size = ViewRect{0, 0, saturate_i32(physical.width), saturate_i32(physical.height)};
        return kResultOk;
    });
}

tresult PluginView::onSize(ViewRect* new_size) {
    return guarded(kResultFalse, [&] {
        if (new_size == nullptr) return kInvalidArgument;
        // An empty or inverted rectangle counts as one pixel, which also makes the cast to
        // unsigned valid.
        const auto width = static_cast<std::uint32_t>(std::max<std::int64_t>(extent(new_size->left, new_size->right), 1));
        const auto height =
            static_cast<std::uint32_t>(std::max<std::int64_t>(extent(new_size->top, new_size->bottom), 1));
        const double s = scale();
        {
            std::lock_guard lock(size_lock_);
            // At scale 2 a host width of 101 is stored as 51, which converts back to 102. The
            // resize event below therefore carries the host's own number and not a recomputed one.
            logical_ = {to_u32_at_least_1(std::round(width / s)), to_u32_at_least_1(std::round(height / s))};
        }
        host_->send_event(EditorEvent::resize(width, height));
        bridge().flush();
        return kResultOk;
    });
}

tresult PluginView::onFocus(TBool state) {
    return guarded(kResultFalse, [&] {
        host_->send_event(EditorEvent::focus(state != 0));
        bridge().flush();
        return kResultOk;
    });
}

tresult PluginView::setFrame(IPlugFrame* frame) {
    return guarded(kResultFalse, [&] {
        // The timer is taken down while the old frame is still set, then registered again under
        // the new one if a session is open.
        host_->unregister_timer();
        host_->set_frame(frame);
        if (host_->has_session()) host_->register_timer(link_->bridge());
        bridge().flush();
        return kResultOk;
    });
}

tresult PluginView::canResize() { return kResultTrue; }

tresult PluginView::checkSizeConstraint(ViewRect* rect) {
    return guarded(kResultFalse, [&] {
        if (rect == nullptr) return kInvalidArgument;
        const double s = scale();
        // Cut down, not rounded, and capped so that the minimum still fits a 32-bit edge.
        const auto min_w = static_cast<std::int64_t>(std::min(std::trunc(min_width * s), double(int32_max)));
        const auto min_h = static_cast<std::int64_t>(std::min(std::trunc(min_height * s), double(int32_max)));
        // Only the right and bottom edges move. With a minimum of 400, left 100 and right 300
        // become 100 and 500.
        if (extent(rect->left, rect->right) < min_w) rect->right = saturate_i32(std::int64_t{rect->left} + min_w);
        if (extent(rect->top, rect->bottom) < min_h) rect->bottom = saturate_i32(std::int64_t{rect->top} + min_h);
        return kResultOk;
    });
}

tresult PluginView::setContentScaleFactor(ScaleFactor factor) {
    return guarded(kResultFalse, [&] {
        // Out-of-range factors are refused, not clamped, and the stored scale stays as it was.
        if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return kInvalidArgument;
        const float previous = scale();
        content_scale_.store(factor, std::memory_order_relaxed);
        host_->send_event(EditorEvent::content_scale(factor));
        // The logical size is kept, so going from 1 to 2 asks the host to turn 800 pixels into
        // 1600. The new scale is stored before this call because onSize may run inside it and
        // divides by the scale.
        if (std::fabs(factor - previous) > scale_epsilon) request_resize();
        bridge().flush();
        return kResultOk;
    });
}

}  // namespace tv::plugin

#pragma once

#include "plugin/editor_host.hpp"
#include "plugin/host_bridge.hpp"
#include "plugin/plugin_mutex.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tv::plugin {

// The editor view a host embeds: its platform types, its size in logical and
// physical pixels, content scaling, and the hand-off to an editor session.
class PluginView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
public:
    static constexpr std::uint32_t default_width = 1180;
    static constexpr std::uint32_t default_height = 760;
    static constexpr std::uint32_t min_width = 940;
    static constexpr std::uint32_t min_height = 620;

    // One reference owned by the caller.
    static PluginView* create(std::shared_ptr<EditorLink> link, std::shared_ptr<EditorHost> host);

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    vst3::tresult setContentScaleFactor(vst3::ScaleFactor factor) override;

    bool frame_surface_mode() const { return frame_surface_mode_.load(std::memory_order_relaxed); }

private:
    PluginView(std::shared_ptr<EditorLink> link, std::shared_ptr<EditorHost> host);
    ~PluginView() = default;

    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    Size logical_size() const;
    Size physical_size() const;
    float scale() const;
    // Asks the frame, if any, to resize the view to its physical size.
    void request_resize();
    HostBridge& bridge() const { return *link_->bridge(); }

    std::atomic<std::int64_t> refs_{1};
    std::shared_ptr<EditorLink> link_;
    std::shared_ptr<EditorHost> host_;
    mutable PluginMutex size_lock_;
    Size logical_{default_width, default_height};
    std::atomic<float> content_scale_{1.0f};
    std::atomic<bool> frame_surface_mode_{false};
};

// The scale every size computation uses: 0.5..4, a non-finite value read as 1.
float effective_content_scale(float stored);
// logical x scale, halves away from zero, at least 1.
std::uint32_t physical_pixels(std::uint32_t logical, float scale);

}  // namespace tv::plugin

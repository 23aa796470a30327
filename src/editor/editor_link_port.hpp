/*
 * Separates the editor from the plug-in through an abstract port, with an adapter that forwards
 * each call to a shared plugin::EditorLink. The adapter keeps no state besides that link. Edits
 * pass straight through: neither class checks ids, values or the pairing of begin and end, which
 * is left to callers such as EditGesture.
 */
#pragma once

#include "engine/modules/cabinet_impulse.hpp"
#include "engine/rigs/rack_state.hpp"
#include "plugin/controls_shared.hpp"
#include "plugin/host_bridge.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tv::editor {

// What the editor's painter needs of the plug-in, in the order the painter uses it. The
// plug-in's `plugin::EditorLink` serves it in the bundle; tests stand in their own.
class EditorLinkPort {
public:
    virtual ~EditorLinkPort() = default;
    virtual plugin::EditorSnapshot snapshot() = 0;
    virtual std::optional<std::uint32_t> latency_samples() = 0;
    // EditGesture sends value normalized to 0..1, after a begin_edit for the same id.
    virtual void perform_edit(std::uint16_t id, float value) = 0;
    virtual void begin_edit(std::uint16_t id) = 0;
    virtual void end_edit(std::uint16_t id) = 0;
    virtual std::uint64_t editor_number() = 0;
    virtual void apply_rack(const engine::RackState& rack) = 0;
    virtual void set_cabinet_ir(engine::SharedImpulse impulse) = 0;
    virtual std::string_view format_name() = 0;
};

// The plug-in's link behind the port.
class PluginLinkPort final : public EditorLinkPort {
public:
    // The link must not be null, as every method dereferences it unchecked;
    // make_editor_window_hook returns before this point without one. Holding a share keeps the
    // link alive as long as the port.
    explicit PluginLinkPort(std::shared_ptr<plugin::EditorLink> link) : link_(std::move(link)) {}
    plugin::EditorSnapshot snapshot() override { return link_->snapshot(); }
    std::optional<std::uint32_t> latency_samples() override { return link_->latency(); }
    void perform_edit(std::uint16_t id, float value) override { link_->set_parameter(id, value); }
    void begin_edit(std::uint16_t id) override { link_->begin_edit(id); }
    void end_edit(std::uint16_t id) override { link_->end_edit(id); }
    std::uint64_t editor_number() override { return link_->attach_counter(); }
    void apply_rack(const engine::RackState& rack) override { link_->apply_rack(rack); }
    void set_cabinet_ir(engine::SharedImpulse impulse) override { link_->load_cabinet_ir(std::move(impulse)); }
    std::string_view format_name() override { return link_->host_format_name(); }

private:
    std::shared_ptr<plugin::EditorLink> link_;
};

}  // namespace tv::editor

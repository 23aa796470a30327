/*
 * Adds to the control frame a record of what fields painted. Each step clears the logs, points the
 * kit's shared log pointers at them, runs one frame and detaches them again; the lookups then
 * search the results of that latest step.
 */
#pragma once

#include "controls_fixture.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/fields/text_editor.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::kit::test {

// A control frame recording the icons, texts and editors painted.
struct FieldFrame : ControlFrame {
    detail::PaintLog painted;
    std::vector<detail::EditorRecord> editors;
    FrameOutput last;

    // node() reads the accessibility nodes from the frame output, so they are switched on before
    // any frame runs.
    FieldFrame() { kit.context().set_accessibility(true); }

    FrameOutput step(std::vector<InputEvent> events, const std::function<void(Ui&)>& body, double dt = 0.05) {
        painted = {};
        editors.clear();
        detail::paint_log = &painted;
        detail::editor_log = &editors;
        last = run(std::move(events), body);
        detail::paint_log = nullptr;
        detail::editor_log = nullptr;
        // Time advances after the frame, so dt is first seen by the next step.
        kit.time += dt;
        return last;
    }

    bool icon_painted(KitIcon icon) const {
        return std::any_of(painted.icons.begin(), painted.icons.end(),
                           [&](const detail::PaintedIcon& i) { return i.icon == icon; });
    }
    std::optional<detail::PaintedText> text_painted(std::string_view text) const {
        for (const auto& t : painted.texts)
            if (t.text == text) return t;
        return std::nullopt;
    }
    std::optional<AccessNode> node(Id id) const {
        const auto it = last.access_nodes.find(id);
        if (it == last.access_nodes.end()) return std::nullopt;
        return it->second;
    }
};

inline Modifiers ctrl() { return Modifiers::with_command(); }

}  // namespace tv::kit::test

#pragma once

#include "kit/ids.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tv::kit {

enum class WidgetKind : std::uint8_t {
    Label, Link, TextInput, Button, Checkbox, RadioButton, SelectableItem, ComboBox, ProgressIndicator,
    Slider,  // a value on a range (faders, knobs, number fields)
    Other,   // a widget of no standard kind
};

// A widget as assistive technology sees it; fields a widget cannot supply stay absent.
struct WidgetInfo {
    WidgetKind kind = WidgetKind::Label;
    bool enabled = true;
    std::optional<std::string> label;
    std::optional<std::string> current_text;
    std::optional<std::string> previous_text;
    std::optional<bool> selected;
    std::optional<double> value;
    std::optional<std::string> hint;
};

// One node of the accessibility tree, filled from a widget's description.
struct AccessNode {
    WidgetKind role = WidgetKind::Label;
    bool enabled = true;
    std::optional<std::string> label;
    std::optional<std::string> text;
    std::optional<std::string> previous_text;
    std::optional<bool> selected;
    std::optional<double> value;
    std::optional<std::string> hint;
    bool invalid = false;
    std::optional<std::string> description;

    void fill(const WidgetInfo& info);
};

enum class AccessEventKind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged };

struct AccessEvent {
    AccessEventKind kind = AccessEventKind::Clicked;
    Id widget = Id::from_hash(1);
    WidgetInfo info;
};

// The tree of the pass being drawn (rebuilt every pass while it is on) and the
// frame's output events (kept across a discarded pass, like its other effects).
class AccessTree {
public:
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }

    void begin_pass() { nodes_.clear(); }
    void begin_frame() {
        nodes_.clear();
        events_.clear();
    }

    // Creates the widget's node when the tree is on; whether one exists now.
    bool create_node(Id id);
    AccessNode* node(Id id);
    const AccessNode* node(Id id) const;
    void push_event(AccessEvent event) { events_.push_back(std::move(event)); }

    const std::unordered_map<Id, AccessNode>& nodes() const { return nodes_; }
    const std::vector<AccessEvent>& events() const { return events_; }

private:
    bool enabled_ = false;
    std::unordered_map<Id, AccessNode> nodes_;
    std::vector<AccessEvent> events_;
};

}  // namespace tv::kit

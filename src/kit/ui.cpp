/*
 * Builds regions that share one immutable style snapshot down the tree, and dims painting while a
 * disabled region's RegionFade is alive.
 */
#include "kit/ui.hpp"

#include "kit/theme/visuals.hpp"

#include <imgui.h>

namespace tv::kit {

Ui::Ui(Context& context) : context_(&context), style_(std::make_shared<const Visuals>(read_visuals(context))) {}

// Keeps a plain pointer to the parent, so the parent must outlive the child. Later set_style or
// set_enabled calls on the parent do not reach it.
Ui::Ui(const Ui& parent, TagMap tags)
    : context_(parent.context_), parent_(&parent), tags_(std::move(tags)), style_(parent.style_),
      enabled_(parent.enabled_) {}

RegionFade::RegionFade(const Ui& region, bool own_disabled_colours) {
    if (region.enabled() || own_disabled_colours || ImGui::GetCurrentContext() == nullptr) return;
    // Multiplies the alpha in force instead of replacing it: 0.8 becomes 0.36.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * disabled_opacity);
    pushed_ = true;
}

RegionFade::~RegionFade() {
    if (pushed_) ImGui::PopStyleVar();
}

}  // namespace tv::kit

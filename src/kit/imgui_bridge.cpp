/*
 * Makes one Dear ImGui context current for the life of a scope, under a process-wide lock, and
 * finds the kit Context through the current one's UserData.
 */
#include "kit/imgui_bridge.hpp"

#include <imgui.h>

#include <mutex>

namespace tv::kit {

namespace {

std::recursive_mutex& imgui_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

ImGuiScope::ImGuiScope(const Context& context) {
    imgui_mutex().lock();
    previous_ = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context.imgui_context());
}

ImGuiScope::~ImGuiScope() {
    // Restores before unlocking, so the next scope to take the lock saves the right context.
    ImGui::SetCurrentContext(previous_);
    imgui_mutex().unlock();
}

Context* current_context() {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<Context*>(ImGui::GetIO().UserData);
}

void edit_style_and_fonts(Context& context, const std::function<void(ImGuiIO&, ImGuiStyle&)>& edit) {
    ImGuiScope scope(context);
    edit(ImGui::GetIO(), ImGui::GetStyle());
}

}  // namespace tv::kit

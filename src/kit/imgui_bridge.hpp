#pragma once

// Kit-internal: the only way kit code reaches Dear ImGui outside a frame. Views never
// include this header.

#include "kit/context.hpp"

#include <functional>

struct ImGuiIO;
struct ImGuiStyle;

namespace tv::kit {

// Holds the process-wide lock around every use of Dear ImGui (its current context is
// a global, and plug-in editors draw on several threads) and makes the context
// current; the previous one is current again afterwards. Re-entrant on one thread.
class ImGuiScope {
public:
    explicit ImGuiScope(const Context& context);
    ~ImGuiScope();
    ImGuiScope(const ImGuiScope&) = delete;
    ImGuiScope& operator=(const ImGuiScope&) = delete;

private:
    ImGuiContext* previous_;
};

// The kit context whose Dear ImGui context is current (inside its frames and scopes);
// null when none is.
Context* current_context();

// The style-and-fonts accessor: installs font definitions or style values.
void edit_style_and_fonts(Context& context, const std::function<void(ImGuiIO&, ImGuiStyle&)>& edit);

}  // namespace tv::kit

/*
 * Runs Dear ImGui with no window, renderer backend or input, and hands back the draw data. The
 * constructor makes the context, sizes the display and builds the font atlas, because NewFrame
 * needs these in place. Each frame() call then runs one full cycle from NewFrame to Render. The
 * draw data it returns belongs to the context, so it is good only until the next frame() or the
 * destructor.
 */
#pragma once

#include <imgui.h>

#include <cstdint>
#include <cstdio>

namespace tv::test {

// A headless Dear ImGui context that draws a fixed frame of real widgets
// filling the display; `variant` changes one slider's value.
class HeadlessWidgets {
public:
    HeadlessWidgets(float width, float height, float scale = 1.0f) {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep ImGui from reading or writing its settings and log files on disk.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // The display size is in points and the framebuffer scale leads back to pixels: width 800
        // at scale 2 gives 400 points, still 800 pixels across.
        io.DisplaySize = ImVec2(width / scale, height / scale);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the atlas; the id only has to be a value that draw commands
        // can carry, since no texture is uploaded here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
    }
    ~HeadlessWidgets() { ImGui::DestroyContext(context_); }
    HeadlessWidgets(const HeadlessWidgets&) = delete;
    HeadlessWidgets& operator=(const HeadlessWidgets&) = delete;

    ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

    ImDrawData& frame(int variant = 0) {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const float half_w = size.x * 0.5f, half_h = size.y * 0.5f;
        const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
        for (int w = 0; w < 4; ++w) {
            // Two by two grid: w = 3 lands in column 1, row 1.
            ImGui::SetNextWindowPos(ImVec2((w % 2) * half_w, (w / 2) * half_h));
            ImGui::SetNextWindowSize(ImVec2(half_w, half_h));
            char title[32];
            std::snprintf(title, sizeof title, "Panel %d", w);
            ImGui::Begin(title, nullptr, fixed);
            for (int row = 0; row < 6; ++row) {
                // The labels repeat in each row, so the pushed row number keeps their ids apart.
                ImGui::PushID(row);
                // Only the first slider of panel 0 follows the variant: variant 2 moves it from
                // 0.00 to 0.10.
                float value = 0.1f * static_cast<float>(row + w) + (w == 0 && row == 0 ? 0.05f * variant : 0.0f);
                ImGui::SliderFloat("Gain", &value, 0.0f, 1.0f, "%.2f dB");
                bool on = (row + w) % 2 == 0;
                ImGui::Checkbox("Enabled", &on);
                ImGui::SameLine();
                ImGui::Button("Bypass");
                ImGui::SameLine();
                ImGui::ProgressBar(0.15f * static_cast<float>(row + 1), ImVec2(-1.0f, 0.0f));
                ImGui::PopID();
            }
            float colour[4] = {0.2f * w, 0.5f, 0.8f, 0.6f};
            ImGui::ColorEdit4("Tint", colour);
            const float wave[8] = {0.1f, 0.5f, 0.3f, 0.9f, 0.4f, 0.7f, 0.2f, 0.6f};
            ImGui::PlotLines("Input", wave, 8, 0, nullptr, 0.0f, 1.0f, ImVec2(0, 40));
            ImGui::TextWrapped("Tessarvolind draws this panel on the CPU, tile by tile, with exact coverage.");
            ImGui::End();
        }
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace tv::test

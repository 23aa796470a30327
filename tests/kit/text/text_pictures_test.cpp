// Draws the kit's own texts in the ten languages into a PNG for a person to look at
// (kit-pictures/kit-texts-ten-languages.png, or under TV_KIT_PICTURE_DIR).

#include "kit/context.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/fonts/kit_fonts.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/text/text_layout.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

struct Line {
    std::string text;
    FontId font;
};

// Pixels are packed three bytes each with no row padding, so pixel (px, py) starts at (py * width
// + px) * 3. The paper starts at 250 in all channels.
struct Canvas {
    int width;
    int height;
    std::vector<unsigned char> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w * h * 3), 250) {}

    // Glyphs straight from the atlas at their baked size, dark ink over the paper.
    long draw(ImFont* font, std::string_view text, int x, int y, const unsigned char* alpha, int tex_w, int tex_h,
              std::string& missing) {
        long ink = 0;
        float pen = static_cast<float>(x);
        // The pointer moves by the bytes the decoder consumed before the glyph is looked up, so
        // the skip for a missing glyph still makes progress.
        for (const char* p = text.data(); p < text.data() + text.size();) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
            // The lookup without fallback returns null for an absent character. A fallback glyph
            // would add ink and hide the gap from the caller.
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            if (g == nullptr) {
                missing += std::to_string(c) + " ";
                continue;
            }
            const int gx = static_cast<int>(pen + g->X0);
            const int gy = y + static_cast<int>(g->Y0);
            const int gw = static_cast<int>(g->X1 - g->X0);
            const int gh = static_cast<int>(g->Y1 - g->Y0);
            // U0 and V0 are fractions of the texture. Adding a half rounds to the nearest texel: a
            // product of 36.9999 gives 37, where plain truncation would read one column too early.
            const int u = static_cast<int>(g->U0 * static_cast<float>(tex_w) + 0.5f);
            const int v = static_cast<int>(g->V0 * static_cast<float>(tex_h) + 0.5f);
            for (int j = 0; j < gh; ++j) {
                for (int i = 0; i < gw; ++i) {
                    const int px = gx + i;
                    const int py = gy + j;
                    // Text past the canvas edge is cut off, and the pixels cut off add nothing to
                    // the ink.
                    if (px < 0 || py < 0 || px >= width || py >= height) continue;
                    const unsigned a = alpha[(v + j) * tex_w + u + i];
                    ink += a;
                    unsigned char* d = &rgb[static_cast<std::size_t>((py * width + px) * 3)];
                    // Coverage 0 keeps the paper and 255 gives ink 30. Over fresh paper, coverage
                    // 128 gives (250 * 127 + 30 * 128) / 255 = 139.
                    for (int k = 0; k < 3; ++k) d[k] = static_cast<unsigned char>((d[k] * (255 - a) + 30 * a) / 255);
                }
            }
            pen += g->AdvanceX;
        }
        return ink;
    }
};

std::filesystem::path pictures_folder() {
    const char* dir = std::getenv("TV_KIT_PICTURE_DIR");
    // An empty variable counts as unset, so the folder then falls under the current directory.
    std::filesystem::path path = dir != nullptr && *dir != '\0' ? dir : std::filesystem::current_path() / "kit-pictures";
    std::filesystem::create_directories(path);
    return path;
}

TEST(TextPictures, KitTextsInTenLanguages) {
    const bool has_cjk = !cjk_font_bytes().empty();
    Context context;
    kit_font_definitions(context);
    FontManager& fonts = context.fonts();
    const FontId body{16.0f, std::string(family_proportional)};
    const FontId heading{20.0f, family_emphasis};
    const FontId button{16.0f, family_button};

    std::vector<std::vector<Line>> blocks;
    for (int l = 0; l < language_count; ++l) {
        const auto language = static_cast<Language>(l);
        const DialogTexts& d = dialog_texts_for(language);
        const auto fields = dialog_text_fields(d);
        const auto rows = kit_catalog_rows(language);
        std::vector<Line> lines;
        lines.push_back({std::string(language_code(language)) + "  " + std::string(fields[0].second), heading});
        std::string row;
        for (std::size_t i = 0; i < 6 && i < rows.size(); ++i) row += std::string(rows[i].message) + "  ·  ";
        lines.push_back({row, body});
        std::string buttons;
        for (std::size_t i = 1; i < 6; ++i) buttons += "[ " + std::string(fields[i].second) + " ]  ";
        lines.push_back({buttons, button});
        const std::string long_text = std::string(fields[6].second) + " " + std::string(fields[7].second);
        lines.push_back({elide_text(fonts, long_text, body, 420.0f).galley.text, body});
        blocks.push_back(std::move(lines));
    }
    // This pass must come before the atlas is fetched below, because the canvas reads glyphs and
    // texels directly and lays nothing out itself.
    for (const auto& block : blocks) {
        for (const Line& line : block) layout_text(fonts, line.text, line.font);  // meets every character first
    }

    // Ten blocks of one 26-pixel heading, three 22-pixel lines and a 14-pixel gap are 1060 pixels,
    // plus 20 for margins. These numbers must match the steps of y below, or the last blocks are
    // clipped and fail the ink check.
    Canvas canvas(1400, 10 * (26 + 3 * 22 + 14) + 20);
    ImGuiScope scope(context);
    unsigned char* alpha = nullptr;
    int tex_w = 0;
    int tex_h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&alpha, &tex_w, &tex_h);
    int y = 10;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(language_code(static_cast<Language>(b)));
        for (const Line& line : blocks[b]) {
            std::string missing;
            const long ink = canvas.draw(fonts.font(line.font), line.text, 12, y, alpha, tex_w, tex_h, missing);
            // Ink is summed coverage, so 1000 is about four fully inked pixels: enough to show
            // that the line was drawn.
            EXPECT_GT(ink, 1000) << line.text;
            // Blocks 1 to 4 may lack characters when no CJK font was found. Their ink is still
            // checked.
            const bool cjk_language = b >= 1 && b <= 4;
            if (has_cjk || !cjk_language) EXPECT_EQ(missing, "") << line.text;
            y += line.font.size > 16.0f ? 26 : 22;
        }
        y += 14;
    }
    const auto path = pictures_folder() / "kit-texts-ten-languages.png";
    ASSERT_NE(stbi_write_png(path.c_str(), canvas.width, canvas.height, 3, canvas.rgb.data(), canvas.width * 3), 0);
}

}  // namespace
}  // namespace tv::kit

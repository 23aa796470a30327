#include "kit/fonts/font_manager.hpp"

#include "common/utf8.hpp"

#include "kit/fonts/em_font_builder.hpp"
#include "kit/fonts/embedded_fonts.hpp"
#include "kit/fonts/font_assets.hpp"
#include "kit/imgui_bridge.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace tv::kit {

namespace {

// Printable ASCII is always baked; every other character once text asks for it, so that
// the first frame bakes a few hundred glyphs per size rather than the catalogs' thousands.
const ImWchar base_ranges[] = {0x0020, 0x007E, 0x2026, 0x2026, 0};

// What every context of the process has asked for: a new context (another editor, a
// reopened one) bakes it all before its first frame, from glyphs already rendered.
struct Asked {
    std::mutex mutex;
    std::set<std::pair<std::string, int>> sizes;  // family, em in 64ths of a pixel
    std::set<char32_t> characters;
    bool deferred = false;
};

Asked& asked() {
    static Asked* shared = new Asked;  // never destroyed: contexts may outlive static teardown
    return *shared;
}

}  // namespace

// FreeType faces over the registered bytes, for glyph queries and to refuse unloadable data.
struct FontManager::Faces {
    FT_Library library = nullptr;
    std::unordered_map<const unsigned char*, FT_Face> faces;  // null: the data does not load

    Faces() { FT_Init_FreeType(&library); }
    ~Faces() {
        for (auto& [_, face] : faces) {
            if (face != nullptr) FT_Done_Face(face);
        }
        if (library != nullptr) FT_Done_FreeType(library);
    }
    FT_Face face(std::span<const unsigned char> bytes, int index) {
        if (bytes.empty() || library == nullptr) return nullptr;
        auto [it, fresh] = faces.try_emplace(bytes.data(), nullptr);
        if (fresh && is_font_data(bytes)) {
            FT_Face f = nullptr;
            if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &f) == 0) {
                if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) == 0) {
                    it->second = f;
                } else {
                    FT_Done_Face(f);
                }
            }
        }
        return it->second;
    }
};

FontManager::FontManager(Context& context)
    : context_(context),
      defs_(FontDefinitions::defaults()),
      dark_styles_(std::make_shared<TextStyles>(TextStyles::defaults())),
      light_styles_(std::make_shared<TextStyles>(TextStyles::defaults())),
      faces_(std::make_unique<Faces>()) {
    Asked& shared = asked();
    std::lock_guard lock(shared.mutex);
    for (const auto& [family, px64] : shared.sizes) wanted_.insert(Key{family, px64});
    extra_ = shared.characters;
    checked_.insert(extra_.begin(), extra_.end());
    deferred_wanted_ = shared.deferred;
}

void FontManager::share_asked() const {
    Asked& shared = asked();
    std::lock_guard lock(shared.mutex);
    for (const Key& key : wanted_) shared.sizes.emplace(key.family, key.px64);
    shared.characters.insert(extra_.begin(), extra_.end());
    shared.deferred = shared.deferred || deferred_wanted_;
}

// The atlas is lent our font bytes as if its own so that it does not copy them
// (a CJK face is many megabytes, added once per size); before it would free
// them, they are taken back.
void FontManager::take_back_font_data(ImFontAtlas* atlas) {
    for (ImFontConfig& cfg : atlas->ConfigData) {
        if (std::find(lent_.begin(), lent_.end(), cfg.FontData) != lent_.end()) cfg.FontDataOwnedByAtlas = false;
    }
    lent_.clear();
}

FontManager::~FontManager() {
    ImGuiScope scope(context_);
    take_back_font_data(ImGui::GetIO().Fonts);
}

void FontManager::add_font(std::string name, FontData data, const std::vector<FontFamilyRef>& families) {
    for (const FontFamilyRef& ref : families) {
        auto& list = defs_.families[ref.family];
        std::erase(list, name);
        if (ref.priority == FontPriority::Highest) {
            list.insert(list.begin(), name);
        } else {
            list.push_back(name);
        }
    }
    defs_.font_data.insert_or_assign(std::move(name), std::move(data));
    dirty_ = true;
    in_use_ = true;
}

FontDefinitions FontManager::definitions() const { return defs_; }

std::vector<std::string> FontManager::family(std::string_view name) const {
    const auto it = defs_.families.find(name);
    if (it == defs_.families.end()) return {};
    std::vector<std::string> names = it->second;
    // A font whose search ended empty is no member.
    std::erase_if(names, [&](const std::string& font) {
        const auto data = defs_.font_data.find(font);
        return data != defs_.font_data.end() && data->second.fetch != nullptr && data->second.ready != nullptr &&
               data->second.ready() && data->second.fetch().empty();
    });
    return names;
}

std::optional<FontId> FontManager::style_font(TextStyle style) const {
    const auto& styles = dark_in_use_ ? dark_styles_ : light_styles_;
    return styles ? styles->get(style) : std::nullopt;
}

void FontManager::set_pixels_per_point(float ppp) {
    if (!(ppp > 0.0f) || ppp == pixels_per_point_) return;
    pixels_per_point_ = ppp;
    wanted_.clear();  // sizes are asked for again at the new scale
    dirty_ = true;
}

float FontManager::drawn_size(const FontId& id) const { return std::max(id.size, 1.0f / pixels_per_point_); }

FontManager::Key FontManager::key_for(const FontId& id) const {
    return Key{defs_.families.count(id.family) != 0 ? id.family : std::string(family_proportional),
               static_cast<int>(std::lround(std::max(1.0f, id.size * pixels_per_point_) * 64.0f))};
}

std::span<const unsigned char> FontManager::resolved_bytes(const FontData& data, bool wait) const {
    if (data.fetch != nullptr) {
        if (!wait && (data.ready == nullptr || !data.ready())) return {};
        return data.fetch();
    }
    // Dear ImGui sets no variation axes: the variable interface font stands for its
    // static instance at the nearest baked weight.
    if (data.bytes.data() == embedded_inter_variable().data()) {
        float weight = 400.0f;
        for (const VariationCoord& v : data.variations) {
            if (v.tag == std::array<char, 4>{'w', 'g', 'h', 't'}) weight = v.value;
        }
        const int nearest = weight < 450.0f ? 400 : weight < 550.0f ? 500 : 600;
        return embedded_inter_instance(nearest);
    }
    return data.bytes;
}

bool FontManager::font_has_glyph(std::string_view font_name, char32_t c) {
    const auto it = defs_.font_data.find(font_name);
    if (it == defs_.font_data.end()) return false;
    FT_Face face = faces_->face(resolved_bytes(it->second, true), it->second.face_index);
    return face != nullptr && FT_Get_Char_Index(face, c) != 0;
}

ImFont* FontManager::font(const FontId& id) {
    ImGuiScope scope(context_);
    in_use_ = true;
    const Key key = key_for(id);
    if (!dirty_) {
        if (auto it = built_.find(key); it != built_.end()) return it->second;
    }
    if (wanted_.insert(key).second) dirty_ = true;
    if (!ImGui::GetIO().Fonts->Locked) {
        rebuild();
        if (auto it = built_.find(key); it != built_.end()) return it->second;
    }
    // Inside a frame: the nearest built size of the family stands in until the pass is
    // drawn again or the next frame, which is asked for at once.
    context_.fonts_missing_in_pass();
    ImFont* best = nullptr;
    int best_distance = 0;
    for (const auto& [k, f] : built_) {
        const int distance = std::abs(k.px64 - key.px64) + (k.family == key.family ? 0 : 1 << 28);
        if (best == nullptr || distance < best_distance) {
            best = f;
            best_distance = distance;
        }
    }
    return best != nullptr ? best : ImGui::GetFont();
}

void FontManager::note_characters(ImFont* font, std::string_view text) {
    if (font == nullptr) return;
    ImGuiScope scope(context_);
    bool added = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        if (c < 0x20 || c > 0xFFFF || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
        if (!checked_.insert(c).second) continue;
        // Fonts found later are asked last: a character another font has never waits for them.
        bool found = false;
        for (const bool deferred : {false, true}) {
            for (const auto& [name, data] : defs_.font_data) {
                if ((data.fetch != nullptr) != deferred || !font_has_glyph(name, c)) continue;
                extra_.insert(c);
                if (deferred) deferred_wanted_ = true;
                added = found = true;
                break;
            }
            if (found) break;
        }
    }
    if (added) {
        dirty_ = true;
        share_asked();
        // The caller still holds `font`: the atlas is rebuilt at the next `font` call
        // outside a frame, never under it.
        if (ImGui::GetIO().Fonts->Locked) context_.fonts_missing_in_pass();
    }
}

bool FontManager::prepare_frame() {
    ImGuiScope scope(context_);
    if (!dirty_) return false;
    in_use_ = true;
    rebuild();
    return true;
}

void FontManager::rebuild() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    // The body text's size is always built, so the frame has a default font.
    if (auto body = style_font(TextStyle::Body)) wanted_.insert(key_for(*body));

    share_asked();

    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(base_ranges);
    for (char32_t c : extra_) builder.AddChar(static_cast<ImWchar>(c));
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    ranges_.assign(ranges.begin(), ranges.end());

    take_back_font_data(atlas);
    atlas->Clear();
    atlas->FontBuilderIO = em_font_builder();
    atlas->FontBuilderFlags = 0;
    built_.clear();
    for (const Key& key : wanted_) {
        const float px = key.px();
        ImFont* font = nullptr;
        const auto fam = defs_.families.find(key.family);
        if (fam == defs_.families.end()) continue;
        for (const std::string& name : fam->second) {
            const auto data = defs_.font_data.find(name);
            if (data == defs_.font_data.end()) continue;
            // A font found later joins once a character only it has was asked for.
            if (data->second.fetch != nullptr && !deferred_wanted_) continue;
            const auto bytes = resolved_bytes(data->second, true);
            // Unloadable data would fail the whole atlas and lose every text.
            if (faces_->face(bytes, data->second.face_index) == nullptr) continue;
            ImFontConfig cfg;
            cfg.FontData = const_cast<unsigned char*>(bytes.data());  // read only; taken back before a free
            cfg.FontDataSize = static_cast<int>(bytes.size());
            cfg.FontDataOwnedByAtlas = true;
            lent_.push_back(bytes.data());
            cfg.FontNo = data->second.face_index;
            cfg.SizePixels = px * data->second.tweak.scale;
            cfg.GlyphOffset = ImVec2(0.0f, data->second.tweak.y_offset_factor * px);
            cfg.GlyphRanges = ranges_.data();
            cfg.MergeMode = font != nullptr;
            cfg.OversampleH = 1;
            cfg.OversampleV = 1;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.2fpx", name.c_str(), px);
            ImFont* added = atlas->AddFont(&cfg);
            if (font == nullptr) font = added;
        }
        if (font != nullptr) built_.emplace(key, font);
    }
    if (built_.empty()) atlas->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Only the 8-bit atlas is built here: a renderer that wants RGBA converts it when it
    // uploads, and a context that draws nothing never pays for the many-megabyte copy.
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    // Every built font's size is its em, whatever the first source's tweak; callers measure
    // at the size they ask for and Dear ImGui scales from this one.
    for (auto& [key, font] : built_) font->FontSize = key.px();
    if (auto body = style_font(TextStyle::Body)) {
        if (auto it = built_.find(key_for(*body)); it != built_.end()) io.FontDefault = it->second;
    } else {
        io.FontDefault = nullptr;
    }
    dirty_ = false;
    // Unique in the process: whoever keeps an upload of an atlas tells every rebuild apart.
    static std::atomic<std::uint64_t> builds{0};
    generation_ = builds.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace tv::kit

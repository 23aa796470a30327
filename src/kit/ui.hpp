#pragma once

#include "kit/context.hpp"

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tv::kit {

struct Visuals;

struct TagKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// Typed values a region carries for itself and every region nested in it.
using TagMap = std::unordered_map<std::string, std::any, TagKeyHash, std::equal_to<>>;

// A layout region being drawn: its context, its parent, its tags, the style it draws
// with and whether its controls take input.
class Ui {
public:
    // The root region of a frame, with the context's current style.
    explicit Ui(Context& context);
    // A child region: the parent's style and enabled state, its own tags.
    Ui(const Ui& parent, TagMap tags);
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    Context& context() const { return *context_; }
    const Ui* parent() const { return parent_; }
    const TagMap& tags() const { return tags_; }
    const Visuals& style() const { return *style_; }
    void set_style(std::shared_ptr<const Visuals> style) { style_ = std::move(style); }
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }

private:
    Context* context_;
    const Ui* parent_ = nullptr;
    TagMap tags_;
    std::shared_ptr<const Visuals> style_;
    bool enabled_ = true;
};

// What a disabled region's controls are painted at, unless they bring disabled colours of
// their own.
inline constexpr float disabled_opacity = 0.45f;

// While alive, everything the kit paints is drawn at the region's opacity: `disabled_opacity`
// when the region is disabled, else unchanged. Controls open one around their painting.
class RegionFade {
public:
    // `own_disabled_colours`: the control paints its disabled look itself; nothing fades.
    explicit RegionFade(const Ui& region, bool own_disabled_colours = false);
    ~RegionFade();
    RegionFade(const RegionFade&) = delete;
    RegionFade& operator=(const RegionFade&) = delete;

private:
    bool pushed_ = false;
};

// A region's own tag under `key`, when present and of type T.
template <typename T>
std::optional<T> ui_tags_get(const Ui& region, std::string_view key) {
    const auto it = region.tags().find(key);
    if (it == region.tags().end()) return std::nullopt;
    if (const T* value = std::any_cast<T>(&it->second)) return *value;
    return std::nullopt;
}

}  // namespace tv::kit

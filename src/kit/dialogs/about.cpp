/*
 * Draws the parts of an about dialog and builds the texts they show: a centred header with a copy
 * button, a bordered card of facts with an optional folder row, and a footer of links and buttons.
 * Header, card and folder row place their pieces at computed screen positions, then put the cursor
 * back at their start and claim the whole area with one Dummy, so the surrounding layout sees a
 * single item. Button presses go back to the caller, as a return value or through the footer's
 * `result`, while links are opened here through the window host.
 */
#include "kit/dialogs/about.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/chrome/window_host.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_layout.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

// The footer's links row: its texts are centred in this height.
constexpr float about_link_row_height = 18.0f;

constexpr std::string_view maker_home = "https://zenviksoftware.com/";

struct ProductPage {
    std::string_view id;
    std::string_view address;
};
constexpr ProductPage product_pages[] = {
    {"tessarvolind", "https://zenviksoftware.com/tessarvolind/"},
};

// Rounds to steps of 1/32 of a point: 10.02 becomes 10.03125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Runs `content` centred horizontally in a region `width` wide from `left`.
void centred(Ui& ui, Id key, float left, float width, const std::function<void(Ui&)>& content) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Vec2 known = remembered_extent(ui, key);
    // Centred by the remembered extent: 100 wide in 300 starts at left + 100. Content wider than
    // the region starts at its left edge instead of before it.
    const float x = left + std::max((width - known.x) / 2.0f, 0.0f);
    const Rect r = right_to_left(ui, key, x + known.x, at.y + known.y / 2.0f, content);
    // Continues below the content but never above the starting point. The empty Dummy submits an
    // item there, which ImGui needs after a cursor move to extend the content bounds.
    ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(at.y, r.max.y)));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Rounds to the nearest step and pins to 0 to 255 before the byte conversion, so 97.5 gives 98.
std::uint8_t alpha_of(float v) { return limit_byte(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

// Turns "/home/user/docs" into "~/docs". A path with nothing after the user name, such as
// "/home/user", or with an empty one, as in "/home//x", comes back unchanged. It works on the text
// alone and shortens the home of whichever user is named, so the result is meant for display and
// not for opening.
std::string shorten_home_path(std::string_view path) {
    for (std::string_view prefix : {std::string_view("/home/"), std::string_view("/Users/")}) {
        if (path.substr(0, prefix.size()) != prefix) continue;
        const std::size_t slash = path.find('/', prefix.size());
        if (slash == std::string_view::npos || slash == prefix.size()) return std::string(path);
        return "~" + std::string(path.substr(slash));
    }
    return std::string(path);
}

// The family is fixed when the program is compiled, so it names the build's target rather than
// asking the running machine.
std::string about_platform_line() {
#if defined(__x86_64__)
    constexpr std::string_view family = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view family = "aarch64";
#else
    constexpr std::string_view family = "unknown";
#endif
    return "Linux · " + std::string(family);
}

// An id that is not in the table gets the home page, so the website link has a target for any
// product.
std::string product_page_address(std::string_view product_id) {
    for (const ProductPage& page : product_pages)
        if (page.id == product_id) return std::string(page.address);
    return std::string(maker_home);
}

// Appended without a separator, so the home address has to end in a slash.
std::string privacy_page_address() { return std::string(maker_home) + "privacy/"; }

// Builds one line for each entry, in the order name, build, platform, facts, folder. The folder is
// given with its full path here, unlike the shortened one in the folder row.
std::string about_copy_text(const AboutInfo& info, const DialogTexts& t) {
    std::string out;
    auto line = [&](std::string_view a, std::string_view sep, std::string_view b) {
        out.append(a).append(sep).append(b).push_back('\n');
    };
    line(info.name, " v", info.version);
    line(t.build_label, ": ", t.direct_release);
    line(t.platform_label, ": ", about_platform_line());
    for (const AboutFact& f : info.facts) line(f.label, ": ", f.value);
    if (info.folder) line(info.folder->label, ": ", info.folder->path);
    // Drops the last newline and also the blank left by an empty final value: "Label: " ends as
    // "Label:".
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool about_header_show(Ui& ui, const KitTheme& theme, const AboutInfo& info, const DialogTexts& t, AboutBadge badge) {
    Context& ctx = ui.context();
    FontManager& fonts = ctx.fonts();
    const Painter p = Painter::current();
    const float avail = std::max(available_width(ui), 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float cx = at.x + avail / 2.0f;
    // `y` is a pen moving down the column; each block adds its own height and gap to it.
    float y = at.y + 6.0f;

    // Gaps are counted by hand in `y`, so ImGui must not add vertical spacing of its own. The
    // matching pop follows the copy button.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // Half of the 66-point badge, which puts its middle on the centre line.
    ImGui::SetCursorScreenPos(ImVec2(cx - 33.0f, y));
    tone_icon_badge(ui, theme, BadgeContent{badge.icon, {}}, badge.tone, false, 66.0f, 0.0f);
    y += 66.0f + 14.0f;

    const FontId name_font = ctx_style_entry(ui, 22.0f);
    const Vec2 name = wrapped_text_size(fonts, info.name, name_font, 0.0f);
    paint_wrapped_text(p, fonts, {cx - name.x / 2.0f, y}, info.name, name_font, theme.text, 0.0f);
    y += name.y + 8.0f;

    const std::string version = "v" + std::string(info.version);
    const std::string build = std::string(t.direct_release) + " · " + about_platform_line();
    // The line has to be centred before the pill exists, so its width is worked out here as text
    // plus 16, at least 28. The build text is later placed from the pill's real rectangle.
    const float pill_w = std::max(text_width(fonts, version, proportional_font(11.0f)) + 16.0f, 28.0f);
    const float build_w = text_width(fonts, build, proportional_font(11.5f));
    // With 400 available, a pill of 40 and a build text of 152, the line is 200 wide and starts at
    // 100. A line that is too wide starts at the left edge.
    const float left = round32(std::max(0.0f, (avail - (pill_w + 8.0f + build_w)) / 2.0f));
    ImGui::SetCursorScreenPos(ImVec2(at.x + left, y));
    status_pill_show(ui, info.id.with("version-pill"), theme, no_icon, version, Tone::Neutral, 0.0f, false);
    // Has to come right after the pill, since these calls describe the last submitted item.
    const Rect pill{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    const Vec2 bs = wrapped_text_size(fonts, build, proportional_font(11.5f), 0.0f);
    paint_wrapped_text(p, fonts, {pill.max.x + 8.0f, pill.center().y - bs.y / 2.0f}, build, proportional_font(11.5f),
                       theme.text_muted, 0.0f);
    y = std::max(pill.max.y, y + bs.y);

    const float column = std::max(avail, 180.0f);
    // The gap is added only together with the text, so a missing or empty description leaves no
    // hole; the note below works the same way.
    if (info.description && !info.description->empty()) {
        y += 10.0f;
        y += paint_centered_wrapped(p, fonts, cx, y, *info.description, proportional_font(12.5f), theme.text_muted, column);
    }
    if (info.note && !info.note->empty()) {
        y += 8.0f;
        y += paint_centered_wrapped(p, fonts, cx, y, *info.note, proportional_font(12.0f),
                                    lerp_color(theme.text, theme.text_muted, 0.22f), column);
    }
    y += 12.0f;
    ImGui::SetCursorScreenPos(ImVec2(at.x, y));
    bool copied = false;
    const std::string text = about_copy_text(info, t);
    // The row has an id apart from the button's, under which the extent for centring is
    // remembered.
    centred(ui, info.id.with("copy-info").with("row"), at.x, avail, [&](Ui& inner) {
        copied = copy_button_show(inner, info.id.with("copy-info"), t.copy_info, t.copied, text);
    });
    ImGui::PopStyleVar();
    // The cursor now stands below the copy button, so this is the lower edge of the header.
    const float bottom = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(avail, bottom - at.y));
    return copied;
}

Response spec_fact_row(Ui& ui, const KitTheme& theme, Id id, std::string_view label, std::string_view value,
                       bool monospace) {
    Context& ctx = ui.context();
    FontManager& fonts = ctx.fonts();
    const float w = std::max(available_width(ui), 160.0f);
    const Allocation a = allocate(ui, id, {w, 28.0f}, Sense::Hover);
    // Run before the visibility return, so the hover fade also moves on while the row is clipped.
    const float t = motion_hover(ctx, id, a.response.hovered);
    if (!a.visible) return a.response;
    const Painter p = Painter::current();
    const Rect r = a.rect;
    if (t > 0.005f) {
        const Rect inset{{r.min.x + 4.0f, r.min.y + 1.0f}, {r.max.x - 4.0f, r.max.y - 1.0f}};
        // Full hover gives alpha 150 in the dark theme and 130 in the light one; halfway it is 75
        // or 65.
        p.fill_rect(inset, CornerRadii::same(6), with_alpha(theme.subtle_fill, alpha_of(t * (theme.dark ? 150.0f : 130.0f))));
    }
    const float cy = r.center().y;
    const Rect label_r = paint_text(p, fonts, {r.min.x + 12.0f, cy}, Anchor{Align::Min, Align::Center}, label,
                                    proportional_font(11.8f), theme.text_muted);
    const FontId value_font = monospace ? monospace_font(11.5f) : proportional_font(11.8f);
    // What the label leaves, less a margin of 12 and a gap of 14: a row ending at 300 with a label
    // ending at 90 leaves 184. The floor of 60 keeps some of the value readable beside a long
    // label.
    const float max_w = std::max(r.max.x - 12.0f - (label_r.max.x + 14.0f), 60.0f);
    const ElidedText shown = elide_text(fonts, value, value_font, max_w);
    // Aligned to the right, but at least 10 points after the label. When the floor of 60 applies,
    // the value therefore runs past the right margin rather than over the label.
    const float x = std::max(r.max.x - 12.0f - shown.galley.width(), label_r.max.x + 10.0f);
    paint_galley(p, fonts, shown.galley, {x, cy - shown.galley.height() / 2.0f}, theme.text);
    // The tooltip shows the full value, and only when the row had to shorten it.
    if (shown.shortened && a.response.hovered) show_tooltip(ui, value, TooltipAnchor{a.rect});
    return a.response;
}

void paint_fact_divider(Ui& ui, const KitTheme& theme) {
    const float w = std::max(available_width(ui), 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 1.0f));
    const Color c = lerp_color(theme.border, theme.surface, theme.dark ? 0.42f : 0.35f);
    const float x0 = at.x + 12.0f;
    // The line is inset by 12 on both sides like the row texts. At widths up to 24 both ends meet
    // and nothing is drawn.
    const float x1 = std::max(at.x + w - 12.0f, x0);
    if (x1 > x0) Painter::current().line({x0, at.y + 0.5f}, {x1, at.y + 0.5f}, 1.0f, c);
}

// Returns true when the button was activated; opening the folder is left to the caller. The row
// shows the shortened path, while the tooltip has the full one.
bool folder_row_show(Ui& ui, const KitTheme& theme, const DialogTexts& t, const AboutFolder& folder) {
    FontManager& fonts = ui.context().fonts();
    const std::string shown = shorten_home_path(folder.path);
    const float avail = std::max(available_width(ui), 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float row_w = std::max(avail - 12.0f - 8.0f, 160.0f);
    const float row_h = 36.0f;
    const float top = at.y + 6.0f;
    bool open = false;
    // Centres a button 24 high in the 36-point row, which leaves 6 above and below.
    ImGui::SetCursorScreenPos(ImVec2(at.x + 12.0f, top + (row_h - 24.0f) / 2.0f));
    Button b;
    b.label = t.open_folder;
    b.leading_icon = icons::open_folder;
    b.variant = ButtonVariant::Ghost;
    b.size = ControlSize::Small;
    if (b.show(ui, id_from_pair(panel_id(ui), "zelko-open-folder")).activated()) open = true;
    // Read right after the button, while it is still the last item; the texts start 10 points
    // behind it.
    const float bx = ImGui::GetItemRectMax().x + 10.0f;
    const float text_w = std::max(at.x + 12.0f + row_w - bx, 60.0f);
    const Painter p = Painter::current();
    const ElidedText label = elide_text(fonts, folder.label, proportional_font(11.2f), text_w);
    const ElidedText path = elide_text(fonts, shown, proportional_font(11.3f), text_w);
    const float text_h = label.galley.height() + 2.0f + path.galley.height();
    const float ty = top + (row_h - text_h) / 2.0f;
    paint_galley(p, fonts, label.galley, {bx, ty}, theme.text_muted);
    const Vec2 path_at{bx, ty + label.galley.height() + 2.0f};
    paint_galley(p, fonts, path.galley, path_at, theme.text);
    const Rect path_r = Rect::from_size(path_at, {path.galley.width(), path.galley.height()});
    // Painted text is no ImGui item, so hovering needs a sensed rectangle of its own. The tooltip
    // comes up even for a path that fits, because the home part may be replaced by "~".
    if (sense_rect(ui, id_from_pair(panel_id(ui), "zelko-folder-path"), path_r, Sense::Hover).response.hovered)
        show_tooltip(ui, folder.path, TooltipAnchor{path_r});
    ImGui::SetCursorScreenPos(at);
    // Claims 48 points of height: the 36-point row with 6 above and below.
    ImGui::Dummy(ImVec2(std::max(avail, 12.0f + row_w + 8.0f), 6.0f + row_h + 6.0f));
    return open;
}

bool about_facts_card(Ui& ui, const KitTheme& theme, const AboutInfo& info, const DialogTexts& t) {
    // With neither facts nor folder the card takes no space at all.
    if (info.facts.empty() && !info.folder) return false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The card's height is known only after its rows are drawn, yet its background must lie under
    // them. Rows therefore go to channel 1, the background goes to channel 0 afterwards, and Merge
    // puts the channels in order.
    ImDrawListSplitter split;
    split.Split(dl, 2);
    split.SetCurrentChannel(dl, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(available_width(ui), 180.0f);
    bool open = false;
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(w);
    for (std::size_t i = 0; i < info.facts.size(); ++i) {
        if (i > 0) paint_fact_divider(ui, theme);
        const AboutFact& f = info.facts[i];
        // The id follows the index, so facts with equal labels still have separate hover states.
        spec_fact_row(ui, theme, id_with_str(info.id, "spec-fact", i), f.label, f.value, f.monospace);
    }
    if (info.folder) {
        if (!info.facts.empty()) paint_fact_divider(ui, theme);
        open = folder_row_show(ui, theme, t, *info.folder);
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // The group's height plus 4 above and 4 below: three facts with two dividers give 3 * 28 + 2 +
    // 8 = 94.
    const float h = ImGui::GetItemRectSize().y + 8.0f;
    const Rect card = Rect::from_size({at.x, at.y}, {w, h});
    split.SetCurrentChannel(dl, 0);
    const Painter p(dl);
    p.fill_rect(card, CornerRadii::same(10), theme.dark ? theme.surface : theme.background);
    p.stroke_rect(card, CornerRadii::same(10), 1.0f, theme.border, StrokeKind::Inside);
    split.Merge(dl);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(w, h));
    return open;
}

Response link_row_show(Ui& ui, const KitTheme& theme, Id id, std::string_view label, std::string_view address) {
    Context& ctx = ui.context();
    FontManager& fonts = ctx.fonts();
    const Galley g = layout_text(fonts, label, proportional_font(11.0f));
    // At least 18 high, which matches the footer's link row, so link and plain text share a centre
    // line.
    const Allocation a = allocate(ui, id, {g.width(), std::max(g.height(), 18.0f)}, Sense::ClickAndFocus);
    link_widget_info(ui, a.response, label);
    if (a.response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Keyboard focus lights the link up just like the pointer does.
    const float t = motion_hover(ctx, id, a.response.hovered || a.focused);
    if (a.visible) {
        const Painter p = Painter::current();
        const Color c = lerp_color(theme.text_muted, theme.accent_strong, t);
        const float top = a.rect.center().y - g.height() / 2.0f;
        paint_galley(p, fonts, g, {a.rect.min.x, top}, c);
        if (t > 0.05f) {
            const float y = top + g.height() - 0.5f;
            p.line({a.rect.min.x, y}, {a.rect.min.x + g.width(), y}, 1.0f, with_alpha(c, alpha_of(t * 175.0f)));
        }
    }
    if (a.response.activated()) {
        // Without a window host nothing is opened, but the activation keys are consumed all the
        // same.
        if (WindowHost* host = window_host(ctx)) host->open_address(address);
        consume_activation_keys(ui, a.response);
    }
    return a.response;
}

// 16 is the smallest gap between the two parts: links of 250 and buttons of 200 need 466, and
// anything less stacks them. Without buttons the footer stays on one line however narrow it is.
bool about_footer_stacked(const AboutFooterWidths& w, float available, bool any_button) {
    return any_button && available < w.links + w.buttons + 16.0f;
}

void about_panel_show(Ui& ui, Color rights_color, const AboutInfo& info, const DialogTexts& t, std::uint8_t& result) {
    const KitTheme theme = current_theme(ui);
    FontManager& fonts = ui.context().fonts();
    const FontId f11 = proportional_font(11.0f);
    const FontId f12 = proportional_font(12.0f);
    const bool web = !t.website.empty();
    AboutFooterWidths widths;
    // The layout is chosen before anything is drawn, so the widths are added up from the texts: 18
    // for each separator with its spacing and 40 on top of each button label. Texts or buttons
    // added to the footer must be counted here too.
    widths.links = text_width(fonts, t.rights_notice, f11) + 18.0f + text_width(fonts, t.privacy_policy, f11) +
                   (web ? text_width(fonts, t.website, f11) + 18.0f : 0.0f);
    if (info.show_shortcuts) widths.buttons += text_width(fonts, t.shortcuts, f12) + 40.0f;
    if (info.show_shortcuts && info.show_notices) widths.buttons += 6.0f;
    if (info.show_notices) widths.buttons += text_width(fonts, t.notices, f12) + 40.0f;
    const bool any_button = info.show_shortcuts || info.show_notices;
    const float avail = available_width(ui);

    // Fixed, so the gap between two buttons is the 6 counted in the widths above, whatever the
    // theme's spacing is.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
    auto links = [&](Ui& region) {
        const std::string product = product_page_address(info.product_id);
        const std::string privacy = privacy_page_address();
        const float row_h = about_link_row_height;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Centres the text in the row from the row's top, not from the cursor, and stays on the
        // same line for the next piece. The last link makes no such call, so the line ends there.
        auto text_item = [&](std::string_view s) {
            const Vec2 size = wrapped_text_size(fonts, s, f11, 0.0f);
            const ImVec2 here = ImGui::GetCursorScreenPos();
            paint_wrapped_text(Painter::current(), fonts, {here.x, at.y + (row_h - size.y) / 2.0f}, s, f11, rights_color, 0.0f);
            ImGui::Dummy(ImVec2(size.x, row_h));
            ImGui::SameLine();
        };
        text_item(t.rights_notice);
        if (web) {
            text_item("·");
            link_row_show(region, theme, info.id.with("link-web"), t.website, product);
            ImGui::SameLine();
        }
        text_item("·");
        link_row_show(region, theme, info.id.with("link-priv"), t.privacy_policy, privacy);
    };
    // Writes `result` only when a button is activated; otherwise the caller's value stays as it
    // was.
    auto buttons = [&](Ui& region) {
        bool first = true;
        if (info.show_shortcuts) {
            Button b;
            b.label = t.shortcuts;
            b.leading_icon = icons::keyboard;
            b.variant = ButtonVariant::Ghost;
            b.size = ControlSize::Small;
            if (b.show(region, info.id.with("shortcuts")).activated()) result = about_pressed_shortcuts;
            first = false;
        }
        if (info.show_notices) {
            if (!first) ImGui::SameLine();
            Button b;
            b.label = t.notices;
            b.leading_icon = icons::document_with_text_lines;
            b.variant = ButtonVariant::Ghost;
            b.size = ControlSize::Small;
            if (b.show(region, info.id.with("notices")).activated()) result = about_pressed_notices;
        }
    };
    // When stacked, the buttons come first and the links go on the line below.
    if (about_footer_stacked(widths, avail, any_button)) {
        ImGui::BeginGroup();
        buttons(ui);
        links(ui);
        ImGui::EndGroup();
    } else {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Links and button labels share one centre line: the small buttons' middle.
        const float button_h = button_metrics(ControlSize::Small, theme.comfortable).height;
        // With buttons 28 high the centre lies 14 below the top, and the 18-point link row starts
        // 5 below it.
        const float centre = at.y + (any_button ? std::max(button_h, about_link_row_height) : about_link_row_height) / 2.0f;
        // The group makes links and buttons one item for the surrounding layout.
        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(at.x, centre - about_link_row_height / 2.0f));
        links(ui);
        // The buttons are placed from the right edge of the footer, on the same centre line.
        if (any_button) right_to_left(ui, info.id.with("footer-buttons"), at.x + avail, centre, buttons);
        ImGui::EndGroup();
    }
    ImGui::PopStyleVar();
}

}  // namespace tv::kit

/*
 * Draws one frame of the software update dialog and reports what the user did in it.
 * draw_update_modal fills the dialog's spec and hands the kit two callbacks, one for the body and
 * one for the footer, which both write into the same UpdateModalFrame. The body shows the block
 * for the current phase and then the automatic-check row; the footer lays its buttons out from the
 * right. Row and card do the layout by painting at computed positions first and reserving the
 * space with a Dummy afterwards, so the order of their steps matters.
 */
#include "update_ui/update_modal.hpp"

#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/progress.hpp"
#include "kit/dialogs/callout.hpp"
#include "kit/dialogs/modal_dialog.hpp"
#include "kit/i18n/kit_catalog.hpp"
#include "kit/i18n/language.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/layout/flow.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "update/update_dialog_model.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

namespace tv::update_ui {

namespace {

using kit::Rect;
using kit::Ui;
using kit::Vec2;

// Vertical gap between the blocks of the body; card_spacing is the gap between items inside one
// card.
constexpr float block_spacing = 14.0f;
constexpr float card_spacing = 10.0f;

// The cast needs both enumerations to give each tone the same value. A tone inserted in only one
// of them would compile and silently show the wrong colour.
kit::Tone kit_tone(update::UpdateTone tone) { return static_cast<kit::Tone>(tone); }

Vec2 cursor() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    return {at.x, at.y};
}

// Items placed left to right on one line, each centred on the line's height.
class Row {
public:
    // The row starts at the cursor. Its height must be known before the first item, because each
    // item is centred as it is placed and isn't moved later.
    Row(Ui& ui, float height, float spacing) : ui_(ui), start_(cursor()), x_(start_.x), height_(height), spacing_(spacing) {}

    void icon(kit::KitIcon icon, float size, kit::Color color) {
        const Rect square = Rect::from_size(place(size), {size, size});
        kit::paint_icon(icon, kit::Painter::current(), square, color);
    }
    // Paints straight to the draw list without submitting an ImGui item, so the layout knows
    // nothing of the text until finish() reserves the row.
    void text(std::string_view text, float size, kit::Color color, float wrap = 0.0f) {
        kit::FontManager& fonts = ui_.context().fonts();
        const kit::FontId font = kit::proportional_font(size);
        const Vec2 extent = kit::wrapped_text_size(fonts, text, font, wrap);
        kit::paint_wrapped_text(kit::Painter::current(), fonts, place(extent.x, extent.y), text, font, color, wrap);
    }
    void label(std::string_view text, kit::Tone tone) {
        // The kit's tag label: its text at 11 points inside 7 and 3 points of padding.
        const Vec2 extent = kit::wrapped_text_size(ui_.context().fonts(), text, kit::proportional_font(11.0f), 0.0f);
        // Twice the padding on each axis, 7 + 7 and 3 + 3. These must follow the kit's tag, or the
        // next item in the row would overlap it or stand too far away.
        const Vec2 at = place(extent.x + 14.0f, extent.y + 6.0f);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
        kit::themed_label(ui_, text, tone);
    }
    // Whatever `draw` takes at the cursor, `size` wide and high.
    void item(Vec2 size, const std::function<void()>& draw) {
        // `draw` must fill no more than `size`: the next item's position comes from this size, not
        // from what was really drawn.
        const Vec2 at = place(size.x, size.y);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
        draw();
    }

    // Goes back to the row's start, since items may have moved the cursor, and submits one Dummy
    // for the whole row. Without it the next item would be laid over the row and a surrounding
    // group would measure too small. The width is at least 1, even for a row with no items.
    void finish() {
        ImGui::SetCursorScreenPos(ImVec2(start_.x, start_.y));
        ImGui::Dummy(ImVec2(std::max(x_ - start_.x, 1.0f), height_));
    }

private:
    // Returns the item's top left corner and moves x_ to its right edge. The gap goes before an
    // item, not after it, so the row's width has no trailing gap. With a start at 100 and spacing
    // 10, a 17 wide icon sits at 100 and the next item at 127; in a row 28 high that icon is 5.5
    // down.
    Vec2 place(float w, float h) {
        if (x_ > start_.x) x_ += spacing_;
        const Vec2 at{x_, start_.y + (height_ - h) / 2.0f};
        x_ += w;
        return at;
    }
    Vec2 place(float size) { return place(size, size); }

    Ui& ui_;
    Vec2 start_;
    // Right edge of the last item placed, or the row's start while it is empty.
    float x_;
    float height_;
    float spacing_;
};

// Gives callers the height of a text before it is drawn, which they need to construct its Row.
float line_height(Ui& ui, std::string_view text, float size) {
    return kit::wrapped_text_size(ui.context().fonts(), text, kit::proportional_font(size), 0.0f).y;
}

// Narrows the region's right edge for what is drawn inside a frame, so that controls
// sizing themselves to the available width stay inside it.
class RightInset {
public:
    // Saves both edges and only ever narrows them: a right_x beyond the present edge changes
    // nothing. The window is remembered, so the destructor restores the one that was changed.
    explicit RightInset(float right_x) : window_(ImGui::GetCurrentWindow()) {
        keep_content_ = window_->ContentRegionRect.Max.x;
        keep_work_ = window_->WorkRect.Max.x;
        window_->ContentRegionRect.Max.x = std::min(keep_content_, right_x);
        window_->WorkRect.Max.x = std::min(keep_work_, right_x);
    }
    ~RightInset() {
        window_->ContentRegionRect.Max.x = keep_content_;
        window_->WorkRect.Max.x = keep_work_;
    }
    // A copy would write the saved edges back a second time, perhaps over those of another inset.
    RightInset(const RightInset&) = delete;
    RightInset& operator=(const RightInset&) = delete;

private:
    ImGuiWindow* window_;
    float keep_content_ = 0.0f;
    float keep_work_ = 0.0f;
};

// A framed card as wide as the region, its content 14 / 13 points inside.
void card(Ui& ui, const kit::KitTheme& theme, const std::function<void(float inner_width)>& body) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Vec2 at = cursor();
    // At least the two side insets, 14 + 14, so that the inner width below can't become negative.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 28.0f);
    ImDrawListSplitter splitter;
    // The frame's height is known only after the content has been laid out, yet the frame must lie
    // behind it. The content therefore goes to channel 1 and the frame to channel 0, and Merge
    // puts channel 0 first.
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 14.0f, at.y + 13.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(card_spacing, card_spacing));
    ImGui::BeginGroup();
    {
        // Lives until the end of this block, so the region's edges are back in place before the
        // group is closed.
        RightInset inset(at.x + width - 14.0f);
        ImGui::PushItemWidth(width - 28.0f);
        body(width - 28.0f);
        ImGui::PopItemWidth();
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Right after EndGroup the last item is the group itself, so this is the height of the whole
    // content; another item in between would replace it.
    const float inner = ImGui::GetItemRectSize().y;
    // Adds 13 above and 13 below: content 40 high gives a frame 66 high.
    const Rect frame = Rect::from_size(at, {width, inner + 26.0f});
    splitter.SetCurrentChannel(list, 0);
    const kit::Painter painter(list);
    painter.fill_rect(frame, kit::CornerRadii::same(10), theme.dark ? theme.surface : theme.background);
    painter.stroke_rect(frame, kit::CornerRadii::same(10), 1.0f, theme.border, kit::StrokeKind::Inside);
    splitter.Merge(list);
    // Reserves the whole frame from its top left corner, so what follows starts below the border
    // and not just below the content.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
    ImGui::Dummy(ImVec2(frame.width(), frame.height()));
}

void progress_bar(Ui& ui, const update::PhaseBlock& block) {
    kit::ProgressBar bar;
    bar.label = block.label;
    if (!block.detail.empty()) bar.detail = block.detail;
    // The id comes from the block and not from its label, so a text that changes from frame to
    // frame leaves it the same.
    bar.id_source = kit::root_id(block.id).value();
    bar.progress = block.value;
    bar.height = block.height;
    bar.tone = kit::Tone::Info;
    bar.busy = block.busy;
    bar.show(ui);
}

// Draws a notice that can't be dismissed, which is why the result of show() isn't looked at.
void callout(Ui& ui, const update::PhaseBlock& block) {
    kit::Callout c;
    c.tone = kit_tone(block.tone);
    c.icon = kit::no_icon;
    c.title = block.title;
    c.message = block.body;
    c.dismissible = false;
    c.dismiss_label = "Dismiss";
    c.id_salt = kit::root_id(block.id).value();
    c.show(ui);
}

// Draws the notices in `before` first, each as a callout whatever its own kind, and then the block
// itself by kind. Only the ready card can add an event.
void draw_phase_card(Ui& ui, const kit::KitTheme& theme, kit::Id id, const update::PhaseBlock& block,
                     const update::UpdateTexts& texts, UpdateModalFrame& frame) {
    using Kind = update::PhaseBlock::Kind;
    for (const update::PhaseBlock& before : block.before) {
        callout(ui, before);
        ImGui::Dummy(ImVec2(1.0f, block_spacing - ImGui::GetStyle().ItemSpacing.y));
    }
    switch (block.kind) {
        case Kind::None: break;
        case Kind::ProgressBar: card(ui, theme, [&](float) { progress_bar(ui, block); }); break;
        case Kind::Callout: callout(ui, block); break;
        case Kind::UpToDateCard:
            card(ui, theme, [&](float) {
                Row row(ui, std::max({17.0f, line_height(ui, block.label, 13.5f), line_height(ui, block.detail, 11.0f) + 6.0f}),
                        10.0f);
                row.icon(kit::icons::check_in_a_circle, 17.0f, theme.success);
                row.text(block.label, 13.5f, theme.text);
                row.label(block.detail, kit::Tone::Success);
                row.finish();
            });
            break;
        case Kind::AvailableCard:
            card(ui, theme, [&](float) {
                // Two rows: what is available with its detail, and below it the step from the
                // running version to the new one.
                Row first(ui, std::max(line_height(ui, block.label, 13.5f), line_height(ui, block.detail, 11.5f)), 8.0f);
                first.text(block.label, 13.5f, theme.text);
                first.text(block.detail, 11.5f, theme.text_muted);
                first.finish();
                Row second(ui, std::max(13.0f, line_height(ui, block.from_version, 11.0f) + 6.0f), 8.0f);
                second.label(block.from_version, kit::Tone::Neutral);
                second.icon(kit::icons::arrow_right, 13.0f, theme.text_muted);
                second.label(block.to_version, kit::Tone::Info);
                second.finish();
            });
            break;
        case Kind::ReadyCard:
            card(ui, theme, [&](float) {
                Row row(ui, std::max({17.0f, line_height(ui, block.label, 13.5f), line_height(ui, block.detail, 11.5f)}),
                        10.0f);
                row.icon(kit::icons::check_in_a_circle, 17.0f, theme.success);
                row.text(block.label, 13.5f, theme.text);
                row.text(block.detail, 11.5f, theme.text_muted);
                row.finish();
                kit::Button reveal;
                reveal.variant = kit::ButtonVariant::Ghost;
                reveal.size = kit::ControlSize::Small;
                reveal.leading_icon = kit::icons::folder;
                reveal.label = texts.reveal_button();
                const bool pressed = reveal.show(ui, id.with("uk-reveal")).activated();
                // Must come directly after the button, because ImGui reports the rectangle of the
                // last item submitted.
                frame.reveal_button = Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                           {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
                // A block without a reveal event still shows the button, but pressing it then adds
                // nothing.
                if (pressed && block.reveal) frame.outcome.events.push_back(*block.reveal);
            });
            break;
    }
}

void draw_update_body(Ui& ui, const kit::KitTheme& theme, kit::Id id, const update::UpdatePhase& phase,
                      bool automatic, const update::UpdateTexts& texts, std::string_view running_version,
                      UpdateModalFrame& frame) {
    const float spacing_x = ImGui::GetStyle().ItemSpacing.x;
    // Changes the vertical spacing only, and stays in force until the PopStyleVar at the end, so
    // nothing in between may return early.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing_x, block_spacing));
    const float width = ImGui::GetContentRegionAvail().x;
    // When idle there is nothing to report, so the body is the automatic-check row alone, without
    // the dividing line.
    if (!std::holds_alternative<update::phase::Idle>(phase)) {
        draw_phase_card(ui, theme, id, update::phase_block(phase, texts, running_version), texts, frame);
        const Vec2 at = cursor();
        // Half a point down, the middle of a line one point thick, so that it fills the strip the
        // Dummy below reserves.
        kit::Painter::current().line({at.x, at.y + 0.5f}, {at.x + width, at.y + 0.5f}, 1.0f, theme.border);
        ImGui::Dummy(ImVec2(width, 1.0f));
    }

    // The automatic-check row: icon, text, and the switch at the end of the text.
    const ImVec2 box_size(40.0f, 28.0f);
    // What the 15 point icon, two gaps of 10 and the box leave over: a region 372 wide gives 372 -
    // 15 - 20 - 40 = 297. The floor of 40 keeps the wrap width positive in a very narrow region.
    const float text_wrap = std::max(width - 15.0f - 20.0f - box_size.x, 40.0f);
    // Measured with the same font size and wrap width as the text drawn below; if they differed,
    // the row's height wouldn't fit the wrapped lines.
    const float text_h = kit::wrapped_text_size(ui.context().fonts(), texts.automatic_row(), kit::proportional_font(13.0f),
                                                text_wrap)
                             .y;
    Row row(ui, std::max(28.0f, text_h), 10.0f);
    row.icon(kit::icons::clock, 15.0f, theme.accent_strong);
    row.text(texts.automatic_row(), 13.0f, theme.text, text_wrap);
    // The box works on a local copy. The setting itself changes only once the event below has been
    // applied.
    bool checked = automatic;
    kit::Rect box;
    row.item({box_size.x, box_size.y}, [&] {
        const kit::Response response =
            kit::checkbox_show(ui, id.with("uk-automatic"), kit::Checkbox{"", checked, kit::ControlSize::Default, false});
        box = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        if (response.changed) frame.outcome.events.push_back(update::event::ToggleAutomatic{checked});
    });
    row.finish();
    frame.automatic_box = box;
    ImGui::PopStyleVar();
}

// The action button then Close, placed from the row's right end.
void draw_update_footer(Ui& ui, kit::Id id, const update::UpdatePhase& phase, const update::UpdateTexts& texts,
                        std::string_view close_label, Rect row, UpdateModalFrame& frame) {
    const std::vector<update::FooterButton> buttons = update::footer_buttons(phase, texts, std::string(close_label));
    // One rectangle per button from the start, so that an index into the button list is valid here
    // too.
    frame.footer_buttons.assign(buttons.size(), Rect{});
    float right = row.max.x;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const update::FooterButton& b = buttons[i];
        // Buttons are told apart only by having an event or not, so the ids stay distinct for at
        // most one of each sort.
        const kit::Id key = id.with(b.event ? "uk-action" : "uk-close");
        bool pressed = false;
        const Rect taken = kit::right_to_left(ui, key, right, row.center().y, [&](Ui& region) {
            kit::Button button;
            button.label = b.label;
            button.variant = b.event ? kit::ButtonVariant::Primary : kit::ButtonVariant::Secondary;
            button.size = kit::ControlSize::Medium;
            button.leading_icon = kit_icon(b.icon);
            pressed = button.show(region, key).activated();
        });
        frame.footer_buttons[i] = taken;
        // The next button ends 8 to the left of this one: with this one's left edge at 310, its
        // right edge is 302.
        right = taken.min.x - 8.0f;
        if (!pressed) continue;
        // A button without an event is the Close button; it changes nothing but the closed flag.
        if (b.event) {
            frame.outcome.events.push_back(*b.event);
        } else {
            frame.outcome.closed = true;
        }
    }
}

}  // namespace

kit::KitIcon kit_icon(update::UpdateGlyph glyph) {
    switch (glyph) {
        case update::UpdateGlyph::None: return kit::no_icon;
        case update::UpdateGlyph::CloudDownload: return kit::icons::cloud_with_down_arrow;
        case update::UpdateGlyph::Success: return kit::icons::check_in_a_circle;
        case update::UpdateGlyph::Download: return kit::icons::download;
        case update::UpdateGlyph::Failure: return kit::icons::error;
        case update::UpdateGlyph::Refresh: return kit::icons::refresh;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that warn about unhandled enumerators will point here when a glyph is added.
    return kit::no_icon;
}

// Draws the dialog and gathers its events, the closed flag and the rectangles of its parts. A part
// that isn't drawn in this frame leaves its field empty.
UpdateModalFrame draw_update_modal(kit::Context& context, kit::Id id, std::string_view running_version, bool automatic,
                                   const update::UpdatePhase& phase, const update::UpdateTexts& texts) {
    // With no language chosen yet, the close label is taken from the English catalogue.
    const kit::Language language = kit::read_active_language(context);
    const std::string_view close_label =
        kit::builtin_catalog_text(language == kit::Language::None ? kit::Language::English : language, "window.close");
    // Running version 1.4.0 becomes "v1.4.0". The named string lives until the dialog has been
    // drawn, so the spec may safely refer to it.
    const std::string subtitle = "v" + std::string(running_version);
    const update::PhaseLook look = update::phase_look(phase);
    const kit::KitTheme theme = kit::context_theme(context);

    kit::ModalSpec spec;
    spec.max_height = std::nullopt;
    spec.id = id;
    spec.title = texts.title();
    spec.close_label = close_label;
    spec.subtitle = subtitle;
    spec.width = 420.0f;
    spec.icon = kit_icon(look.icon);
    spec.icon_tone = kit_tone(look.tone);
    spec.show_close = true;
    spec.close_on_scrim = true;
    spec.close_on_escape = true;
    spec.startup = false;

    // Both callbacks hold references to this and to the locals above, so they must not be kept
    // beyond the call.
    UpdateModalFrame frame;
    const kit::ModalFrame shown = kit::show_modal_dialog(
        spec, context,
        [&](Ui& ui) { draw_update_body(ui, theme, id, phase, automatic, texts, running_version, frame); },
        [&](Ui& ui, Rect row) { draw_update_footer(ui, id, phase, texts, close_label, row, frame); });
    frame.panel = shown.panel;
    // The footer's Close button has set the flag inside the callback, while the dialog reports its
    // own ways out in shown.closed. Either one counts, so neither may overwrite the other.
    frame.outcome.closed = frame.outcome.closed || shown.closed;
    return frame;
}

// For callers that have no use for the rectangles.
update::DialogOutcome show_update_modal(kit::Context& context, kit::Id id, std::string_view running_version,
                                        bool automatic, const update::UpdatePhase& phase,
                                        const update::UpdateTexts& texts) {
    return draw_update_modal(context, id, running_version, automatic, phase, texts).outcome;
}

}  // namespace tv::update_ui

#pragma once

// The pieces of an About page: the centred header with Copy Info, the card of facts with
// an optional folder row, and the footer with the rights line, links and buttons.

#include "kit/i18n/kit_catalog.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/ids.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {

class Ui;

struct AboutFact {
    std::string_view label;
    std::string_view value;
    bool monospace = false;
};

struct AboutFolder {
    std::string_view label;
    std::string_view path;
};

struct AboutInfo {
    std::optional<AboutFolder> folder;
    std::optional<std::string_view> note;
    std::string_view product_id;
    std::string_view name;
    std::string_view version;
    std::optional<std::string_view> description;
    std::vector<AboutFact> facts;
    Id id = root_id("zelko-about");
    bool show_notices = false;
    bool show_shortcuts = false;
};

struct AboutBadge {
    KitIcon icon = no_icon;
    Tone tone = Tone::Info;
};

// The footer writes these into the caller's result cell.
inline constexpr std::uint8_t about_pressed_notices = 2;
inline constexpr std::uint8_t about_pressed_shortcuts = 3;

// True in the frame in which Copy Info copied.
bool about_header_show(Ui& ui, const KitTheme& theme, const AboutInfo& info, const DialogTexts& texts, AboutBadge badge);
std::string about_copy_text(const AboutInfo& info, const DialogTexts& texts);
// True when the folder row's Open Folder was pressed; draws nothing without facts and folder.
bool about_facts_card(Ui& ui, const KitTheme& theme, const AboutInfo& info, const DialogTexts& texts);
Response spec_fact_row(Ui& ui, const KitTheme& theme, Id id, std::string_view label, std::string_view value,
                       bool monospace);
void paint_fact_divider(Ui& ui, const KitTheme& theme);
bool folder_row_show(Ui& ui, const KitTheme& theme, const DialogTexts& texts, const AboutFolder& folder);
void about_panel_show(Ui& ui, Color rights_color, const AboutInfo& info, const DialogTexts& texts, std::uint8_t& result);
// Opens the address through the window host when activated.
Response link_row_show(Ui& ui, const KitTheme& theme, Id id, std::string_view label, std::string_view address);

// "/home/<user>/rest" and "/Users/<user>/rest" as "~/rest"; anything else unchanged.
std::string shorten_home_path(std::string_view path);
// The operating system and processor family, "Linux · x86_64".
std::string about_platform_line();
// The product's page on the maker's site, or the maker's home page for an unknown product.
std::string product_page_address(std::string_view product_id);
std::string privacy_page_address();

// Whether the footer stacks its buttons above the links at that width.
struct AboutFooterWidths {
    float links = 0.0f;
    float buttons = 0.0f;
};
bool about_footer_stacked(const AboutFooterWidths& widths, float available, bool any_button);

}  // namespace tv::kit

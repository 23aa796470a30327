#pragma once

#include "engine/catalogue/module_kind_info.hpp"
#include "kit/ids.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// A detail page's collapsible sections: headers side by side, the open ones' contents
// below in title order, captioned when two or more are open.

// The page id of a kind's detail page.
kit::Id module_detail_id(engine::ModuleKind kind);
kit::Id group_section_id(kit::Id panel, kit::Id detail, std::uint64_t i);
kit::Id group_opened_frame_id(kit::Id panel, kit::Id detail, std::uint64_t i);

using SectionContent = std::function<void(kit::Ui&, std::size_t section)>;

void draw_section_group(kit::Ui& ui, kit::Id detail, std::span<const std::string> titles,
                        const SectionContent& content);
void draw_single_section(kit::Ui& ui, std::uint64_t id_source, std::string_view title,
                         const std::function<void(kit::Ui&)>& content);

}  // namespace tv::ui

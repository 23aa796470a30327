#pragma once

#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <string>
#include <string_view>

namespace tv::app {

// A rig file's text to its document, or the reader's message (with line and column).
tv::Result<engine::PresetDocument, std::string> read_rig_text(std::string_view text);
// The document as pretty-printed JSON: two-space indent, no final newline.
std::string write_rig_text(const engine::PresetDocument& document);

}  // namespace tv::app

#pragma once

#include <cstdint>

namespace tv::update {

// What the update dialog's and its menu entry's pictures mean; the dialog's view draws each
// with one of the kit's icons.
enum class UpdateGlyph : std::uint8_t { None, CloudDownload, Success, Download, Failure, Refresh };

}  // namespace tv::update

#pragma once

// The interface font built into the program and the CJK fallback font found on disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tv::kit {

using FontBytes = std::vector<unsigned char>;

inline constexpr const char* cjk_packed_name = "NotoSansCJKsc-Regular.otf.br";
inline constexpr const char* cjk_plain_name = "NotoSansCJKsc-Regular.otf";
// Neither a file nor its unpacked content may exceed this.
inline constexpr std::size_t max_font_file_bytes = std::size_t{64} << 20;

// Inter Variable 4.001, constant data.
std::span<const unsigned char> ui_font_bytes();

// The CJK font's bytes, or empty when none was found. The first call searches; every later
// call (from any thread) returns the kept result without touching the file system.
std::span<const unsigned char> cjk_font_bytes();
// Whether the search has ended, so that `cjk_font_bytes` returns at once.
bool cjk_font_searched();
// Runs the search on a thread of its own, once, so that whoever needs the font later
// finds it ready (or waits less). Returns at once.
void start_cjk_font_search();

struct FontSearch {
    std::vector<std::filesystem::path> roots;          // nearest first
    std::vector<std::filesystem::path> system_files;   // tried after the roots
};
// Roots: this module's folder and the running executable's; the two system paths.
FontSearch default_font_search();
FontBytes find_cjk_font(const FontSearch& search);
FontBytes find_cjk_font();

// The file's content (unpacked when its extension is "br") when it is font data.
std::optional<FontBytes> load_font_file(const std::filesystem::path& path);
// Signature test: at least 12 bytes starting with a TrueType, OpenType or collection tag.
bool is_font_data(std::span<const unsigned char> bytes);
// The signature test and FreeType opening face 0 with a Unicode character map.
bool is_usable_font(std::span<const unsigned char> bytes);
// The folder of the loaded object (program or plug-in library) that holds this code.
std::optional<std::filesystem::path> module_directory();

// File locations the font search has tried so far (diagnostics and tests).
std::uint64_t font_locations_tried();

}  // namespace tv::kit

/*
 * Finds the bytes of the CJK fallback font on disk and keeps them for the process, and hands out
 * the built-in interface font. A search walks candidate folders in order; a candidate passes
 * folder checks, a bounded read, Brotli unpacking if its extension asks for it, and a trial
 * opening by FreeType, and the first to pass all of them wins. A failed step yields an empty
 * optional and the search moves on, so finding nothing ends as an empty vector, not an error. The
 * search behind `cjk_font_bytes` runs under a once flag, whether a caller or the early thread gets
 * there first.
 */
#include "kit/fonts/font_assets.hpp"

#include "kit/fonts/embedded_fonts.hpp"

#include <brotli/decode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace tv::kit {
namespace fs = std::filesystem;

namespace {

// Relaxed order is enough, as no other data is published through this counter.
std::atomic<std::uint64_t> locations_tried{0};

// Tried in this order under each candidate folder.
constexpr std::array<const char*, 4> font_sub_folders = {"share/zenvik-software/fonts", "Resources/fonts",
                                                         "resources/fonts", "fonts"};
constexpr std::array<const char*, 2> system_font_files = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                                          "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"};

// Decodes each sequence and checks its value, since well-formed bytes alone are not enough. C3 A9
// has n = 2, so the lead byte keeps its low five bits (3) and the result is (3 << 6) | 0x29 =
// 0xE9. E0 80 80 has the right shape but decodes to 0, below the three-byte minimum of 0x800, and
// is refused.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length; 0 marks a stray continuation byte or an
        // invalid lead.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// A folder or file that another user could have replaced: writable by all, or owned by
// someone other than root and us.
bool trusted_stat(const struct stat& st) {
    if ((st.st_mode & S_IWOTH) != 0) return false;
    return st.st_uid == 0 || st.st_uid == geteuid();
}

// `lstat` does not follow a link, so a symbolic link to a folder fails the directory test.
bool trusted_folder(const fs::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return trusted_stat(st);
}

// Every folder from `base` down to the file's folder must be trusted.
bool trusted_chain(const fs::path& base, const fs::path& relative_folder) {
    // For base `/opt/a` and `share/fonts` this checks `/opt/a`, `/opt/a/share` and
    // `/opt/a/share/fonts`. An empty relative folder leaves only the base to check.
    fs::path at = base;
    if (!trusted_folder(at)) return false;
    for (const auto& part : relative_folder) {
        at /= part;
        if (!trusted_folder(at)) return false;
    }
    return true;
}

// Reads a regular, trusted file of at most the limit.
std::optional<FontBytes> read_trusted_file(const fs::path& path) {
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO before the regular-file test can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<FontBytes> result;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && trusted_stat(st) &&
        static_cast<std::uint64_t>(st.st_size) <= max_font_file_bytes) {
        FontBytes bytes(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        bool ok = true;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // An interrupted read is repeated; end of file before the checked size counts as
            // failure.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // A file that grew while being read is not what was checked.
        char extra = 0;
        if (ok && ::read(fd, &extra, 1) == 0) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

// Unpacks a whole stream into a buffer that starts at 16 MiB and doubles to 32 and then 64, the
// limit. Empty or truncated input ends the loop without a result.
std::optional<FontBytes> unpack_brotli(std::span<const unsigned char> packed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    FontBytes out(std::min<std::size_t>(std::size_t{16} << 20, max_font_file_bytes));
    std::size_t available_in = packed.size();
    const std::uint8_t* next_in = packed.data();
    std::size_t total = 0;
    std::optional<FontBytes> result;
    for (;;) {
        // Recomputed on every pass because the resize below may move the buffer; the input pointer
        // and count carry over between calls.
        std::size_t available_out = out.size() - total;
        std::uint8_t* next_out = out.data() + total;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        total = out.size() - available_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes left after the end of the stream make the whole file invalid.
            if (available_in == 0) {
                out.resize(total);
                result = std::move(out);
            }
            break;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            if (out.size() >= max_font_file_bytes) break;  // would unpack past the limit
            out.resize(std::min(out.size() * 2, max_font_file_bytes));
            continue;
        }
        break;  // error, or a truncated stream
    }
    BrotliDecoderDestroyInstance(state);
    return result;
}

std::optional<FontBytes> load_checked(const fs::path& path) {
    auto content = read_trusted_file(path);
    if (!content) return std::nullopt;
    if (path.extension() == ".br") {
        content = unpack_brotli(*content);
        if (!content) return std::nullopt;
    }
    // Runs on the unpacked bytes, so packed and plain files meet the same test.
    if (!is_usable_font(*content)) return std::nullopt;
    return content;
}

}  // namespace

std::span<const unsigned char> ui_font_bytes() { return embedded_inter_variable(); }

bool is_font_data(std::span<const unsigned char> bytes) {
    if (bytes.size() < 12) return false;
    static constexpr std::array<std::array<unsigned char, 4>, 4> signatures = {{
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}}};
    return std::any_of(signatures.begin(), signatures.end(),
                       [&](const auto& s) { return std::memcmp(bytes.data(), s.data(), 4) == 0; });
}

bool is_usable_font(std::span<const unsigned char> bytes) {
    if (!is_font_data(bytes)) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    // A font with a single glyph has at most the missing-glyph box, so it is refused.
    if (ok) ok = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 && face->num_glyphs > 1;
    // The face reads from the caller's bytes without copying them, so it is closed before this
    // returns.
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

std::optional<FontBytes> load_font_file(const fs::path& path) { return load_checked(path); }

std::optional<fs::path> module_directory() {
    Dl_info info{};
    // Looking up an address inside this very function names the object that contains it, be it the
    // program or a shared library.
    if (dladdr(reinterpret_cast<const void*>(&module_directory), &info) == 0 || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    const std::string_view name(info.dli_fname);
    if (name.empty() || !valid_utf8(name)) return std::nullopt;
    const fs::path file(name);
    // A bare program name would make the working folder a root.
    if (!file.is_absolute() || !file.has_parent_path()) return std::nullopt;
    return file.parent_path();
}

FontSearch default_font_search() {
    FontSearch search;
    search.roots.reserve(2);
    if (auto module = module_directory()) search.roots.push_back(*module);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path() && valid_utf8(exe.native())) {
        const fs::path folder = exe.parent_path();
        // When the kit is linked into the program itself both folders are the same and one root is
        // enough.
        if (std::find(search.roots.begin(), search.roots.end(), folder) == search.roots.end()) {
            search.roots.push_back(folder);
        }
    }
    for (const char* f : system_font_files) search.system_files.emplace_back(f);
    return search;
}

FontBytes find_cjk_font(const FontSearch& search) {
    std::vector<fs::path> tried;
    auto try_file = [&](const fs::path& base, const fs::path& sub, const char* name) -> std::optional<FontBytes> {
        const fs::path path = base / sub / name;
        // Roots can share a parent: `/opt/a/lib` and `/opt/a/bin` both lead to `/opt/a`, whose
        // files are then tried and counted once per search.
        if (std::find(tried.begin(), tried.end(), path) != tried.end()) return std::nullopt;
        tried.push_back(path);
        locations_tried.fetch_add(1, std::memory_order_relaxed);
        if (!trusted_chain(base, sub)) return std::nullopt;
        return load_checked(path);
    };
    for (const fs::path& root : search.roots) {
        // The installation's own folders only: the root and its parent.
        std::vector<fs::path> folders{root};
        if (root.has_parent_path() && root.parent_path() != root) folders.push_back(root.parent_path());
        for (const fs::path& folder : folders) {
            for (const char* sub : font_sub_folders) {
                // The packed file wins over the plain one in the same folder.
                for (const char* name : {cjk_packed_name, cjk_plain_name}) {
                    if (auto found = try_file(folder, sub, name)) {
                        // Unpacking may leave a much larger buffer: a 17 MiB font sits in one of
                        // 32 MiB, which would otherwise be held as long as the font.
                        found->shrink_to_fit();
                        return std::move(*found);
                    }
                }
            }
        }
    }
    for (const fs::path& file : search.system_files) {
        if (!file.has_parent_path()) continue;
        if (auto found = try_file(file.parent_path(), {}, file.filename().c_str())) {
            found->shrink_to_fit();
            return std::move(*found);
        }
    }
    return {};
}

FontBytes find_cjk_font() { return find_cjk_font(default_font_search()); }

namespace {

std::atomic<bool> cjk_searched{false};

// The search started ahead of need; joined when the program or the plug-in library is
// unloaded, so that no thread runs on in unloaded code.
struct EarlySearch {
    // Guards `thread` between starters and the destructor.
    std::mutex mutex;
    std::thread thread;
    ~EarlySearch() {
        std::lock_guard lock(mutex);
        if (thread.joinable()) thread.join();
    }
};

EarlySearch& early_search() {
    // Built on the first call, so a process that never starts an early search has nothing to join.
    static EarlySearch search;
    return search;
}

}  // namespace

std::span<const unsigned char> cjk_font_bytes() {
    static std::once_flag once;
    static FontBytes* bytes = nullptr;  // kept for the process lifetime: the atlas borrows it
    // Callers arriving during the search block here until it ends. An empty result is kept too, so
    // a missing font is not searched for again.
    std::call_once(once, [] {
        bytes = new FontBytes(find_cjk_font());
        // Stored after `bytes` is set; whoever reads true with acquire order also sees the
        // finished search.
        cjk_searched.store(true, std::memory_order_release);
    });
    return *bytes;
}

bool cjk_font_searched() { return cjk_searched.load(std::memory_order_acquire); }

void start_cjk_font_search() {
    if (cjk_font_searched()) return;
    EarlySearch& search = early_search();
    std::lock_guard lock(search.mutex);
    // A finished thread stays joinable until joined, so this also stops a second start after the
    // first has run. After a failed start it is not joinable, and a later call may try again.
    if (search.thread.joinable()) return;
    try {
        search.thread = std::thread([] { (void)cjk_font_bytes(); });
    } catch (const std::system_error&) {
        // No thread: the first caller that needs the font searches.
    }
}

std::uint64_t font_locations_tried() { return locations_tried.load(std::memory_order_relaxed); }

}  // namespace tv::kit

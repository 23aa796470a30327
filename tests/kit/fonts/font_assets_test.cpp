/*
 * Checks how font data is found, read and accepted. The search tests build a small installation in
 * a temporary folder, run the search on it and compare the result with whole embedded fonts, so
 * the bytes themselves tell which file won. Further tests cover the size limit, the signature and
 * FreeType checks, the embedded interface font, the program's own folder and the CJK font that is
 * looked up once per process.
 */
#include "kit/fonts/embedded_fonts.hpp"
#include "kit/fonts/font_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tv_test/temp_dir.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace tv::kit {
namespace {
namespace fs = std::filesystem;

// Makes an owned copy of the embedded data, which a test can then pad or write out.
FontBytes bytes_of(std::span<const unsigned char> s) { return FontBytes(s.begin(), s.end()); }

// Compresses in one call; the tests with inputs of 64 MiB and more pass quality 1.
FontBytes pack(const FontBytes& plain, int quality = 5) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 1024);
    // Holds the buffer's capacity going in and the compressed length coming out, to which the
    // buffer is then cut.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(quality, 24, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size, out.data()));
    out.resize(size);
    return out;
}

void write(const fs::path& path, const FontBytes& bytes) {
    // An output stream does not create folders, so they are made first. The stream closes on
    // return, which puts the bytes in place before the caller searches.
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A temporary installation: <tmp>/a/prefix/bin is the program's folder, and a stand-in
// for the system collection lives outside it.
struct Tree {
    // Declared first because the paths below are built from it, and members are initialised in
    // declaration order.
    test::TempDir dir{"tv-font-search"};
    fs::path top = fs::path(dir.file("a"));
    fs::path prefix = top / "prefix";
    fs::path bin = prefix / "bin";
    fs::path system_file = fs::path(dir.file("system")) / "NotoSansCJK-Regular.ttc";
    // Three different fonts, so comparing bytes is enough to tell which location a result came
    // from.
    FontBytes mono = bytes_of(embedded_dejavu_sans_mono());
    FontBytes sans = bytes_of(embedded_dejavu_sans());
    FontBytes system = bytes_of(embedded_inter_instance(400));

    Tree() {
        fs::create_directories(bin);
        write(system_file, system);
    }
    // Only bin is given as a root; the search reaches the parent folder by itself.
    FontSearch search() const { return FontSearch{{bin}, {system_file}}; }
};

TEST(FontSearch, FindsTheInstallationsOwnFilesInOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> files;  // path below the tree, content: 0 mono, 1 sans, 2 garbage, 3 ttcf
        int expected;                                    // 0 mono, 1 sans, 2 system
    };
    // The system file exists in every row, so an expected 2 means that nothing inside the tree was
    // accepted. In the last row the plain file under bin wins over the packed one under prefix:
    // the order of folders counts before the kind of file.
    const std::vector<Case> cases = {
        {"packed file in fonts beside the program beats the system path", {{"prefix/bin/fonts/NotoSansCJKsc-Regular.otf.br", 0}}, 0},
        {"plain file in the parent's resources/fonts", {{"prefix/resources/fonts/NotoSansCJKsc-Regular.otf", 1}}, 1},
        {"share/zenvik-software/fonts beside bin", {{"prefix/share/zenvik-software/fonts/NotoSansCJKsc-Regular.otf.br", 1}}, 1},
        {"two folders up is not the installation", {{"resources/fonts/NotoSansCJKsc-Regular.otf", 0}}, 2},
        {"a broken Brotli stream gives way to the plain file beside it",
         {{"prefix/bin/fonts/NotoSansCJKsc-Regular.otf.br", 2}, {"prefix/bin/fonts/NotoSansCJKsc-Regular.otf", 1}}, 1},
        {"a stream unpacking to no font gives way to the plain file",
         {{"prefix/bin/fonts/NotoSansCJKsc-Regular.otf.br", 3}, {"prefix/bin/fonts/NotoSansCJKsc-Regular.otf", 1}}, 1},
        {"a signature without a font is refused", {{"prefix/bin/fonts/NotoSansCJKsc-Regular.otf", 3}}, 2},
        {"the root's folders come before the parent's",
         {{"prefix/fonts/NotoSansCJKsc-Regular.otf.br", 1}, {"prefix/bin/Resources/fonts/NotoSansCJKsc-Regular.otf", 0}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so no files carry over from the one before.
        Tree tree;
        for (const auto& [rel, kind] : c.files) {
            const bool packed = rel.ends_with(".br");
            FontBytes content = kind == 0 ? tree.mono : kind == 1 ? tree.sans : FontBytes{};
            // Garbage is written as it is even under a .br name, so that unpacking itself fails.
            // Kind 3 is packed properly instead: the stream unpacks, but to twelve bytes that
            // carry a signature and no face.
            if (kind == 2) content = FontBytes(300, 0x5a);
            if (kind == 3) content = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
            if (packed && kind != 2) content = pack(content);
            write(tree.top / rel, content);
        }
        const FontBytes found = find_cjk_font(tree.search());
        const FontBytes& want = c.expected == 0 ? tree.mono : c.expected == 1 ? tree.sans : tree.system;
        EXPECT_TRUE(found == want);
    }
}

TEST(FontSearch, RefusesFilesOthersCouldHavePlanted) {
    Tree tree;
    const fs::path fonts = tree.bin / "fonts";
    write(fonts / "NotoSansCJKsc-Regular.otf", tree.mono);
    // Only the folder's mode changes here; the font inside it is passed over because of where it
    // lies.
    fs::permissions(fonts, fs::perms::all);  // world-writable
    EXPECT_TRUE(find_cjk_font(tree.search()) == tree.system);

    // With write access for others removed, the same file is found again, so the mode alone made
    // the difference.
    fs::permissions(fonts, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(find_cjk_font(tree.search()) == tree.mono);

    // Now the folder is in order and the file itself is writable by everyone.
    fs::permissions(fonts / "NotoSansCJKsc-Regular.otf", fs::perms::all);
    EXPECT_TRUE(find_cjk_font(tree.search()) == tree.system);

    // Not a regular file: a symbolic link to a good one, and a folder of the font's name.
    fs::remove(fonts / "NotoSansCJKsc-Regular.otf");
    write(tree.prefix / "elsewhere.otf", tree.mono);
    fs::create_symlink(tree.prefix / "elsewhere.otf", fonts / "NotoSansCJKsc-Regular.otf");
    // The folder takes the packed name while the link takes the plain one, so both names exist and
    // neither is used.
    fs::create_directories(fonts / "NotoSansCJKsc-Regular.otf.br");
    EXPECT_TRUE(find_cjk_font(tree.search()) == tree.system);
}

TEST(FontSearch, NothingFoundIsEmptyAndEqualRootsAreTriedOnce) {
    Tree tree;
    // With the system file gone nothing can be found, so the search runs through all its locations
    // and the count is complete.
    fs::remove(tree.system_file);
    // The counter keeps running for the whole process, so the tests compare differences and not
    // totals.
    const auto before_one = font_locations_tried();
    EXPECT_TRUE(find_cjk_font(FontSearch{{tree.bin}, {tree.system_file}}).empty());
    const auto one_root = font_locations_tried() - before_one;
    // That makes 17 locations. Listing bin twice below must also give 17; trying it twice would
    // give 33.
    EXPECT_EQ(one_root, 2u * 4u * 2u + 1u);  // two folders, four sub-folders, two names, the system file

    const auto before_two = font_locations_tried();
    EXPECT_TRUE(find_cjk_font(FontSearch{{tree.bin, tree.bin}, {tree.system_file}}).empty());
    EXPECT_EQ(font_locations_tried() - before_two, one_root);
}

TEST(FontSearch, ReadsAndUnpacksAtMost64MiB) {
    Tree tree;
    // A few KiB that would unpack to 65 MiB of zeros.
    const FontBytes zeros(max_font_file_bytes + (1u << 20), 0);
    const FontBytes bomb = pack(zeros, 1);
    // Confirms that the packed file is small, so a limit on the file's own size could not be what
    // refuses it.
    ASSERT_LT(bomb.size(), 64u * 1024u);
    write(tree.bin / "fonts" / "NotoSansCJKsc-Regular.otf.br", bomb);
    EXPECT_FALSE(load_font_file(tree.bin / "fonts" / "NotoSansCJKsc-Regular.otf.br"));

    // A real font followed by 64 MiB of padding is refused as too long, unpacked or not.
    FontBytes padded = tree.mono;
    // One byte over the limit. The data starts with a real font, so its length is the reason for
    // the refusal.
    padded.resize(max_font_file_bytes + 1, 0);
    write(tree.bin / "fonts" / "big.otf.br", pack(padded, 1));
    EXPECT_FALSE(load_font_file(tree.bin / "fonts" / "big.otf.br"));
    write(tree.bin / "fonts" / "big.otf", padded);
    EXPECT_FALSE(load_font_file(tree.bin / "fonts" / "big.otf"));
    // Cut back to exactly the limit, the same data loads: the limit is inclusive, and zeros after
    // the font do no harm.
    padded.resize(max_font_file_bytes);
    write(tree.bin / "fonts" / "fits.otf.br", pack(padded, 1));
    EXPECT_TRUE(load_font_file(tree.bin / "fonts" / "fits.otf.br"));
}

TEST(FontData, SignatureAndFreeTypeChecks) {
    struct Case {
        FontBytes bytes;
        bool signature;
    };
    // The first row has eleven bytes and the fifth the same tag with twelve, which shows that a
    // signature needs at least twelve bytes. The right tag alone is enough for is_font_data, while
    // is_usable_font refuses every row.
    const std::vector<Case> cases = {
        {{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0}, false},
        {{'t', 't', 'c', 'f', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'t', 'r', 'u', 'e', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'w', 'O', 'F', '2', 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_font_data(c.bytes), c.signature);
        EXPECT_FALSE(is_usable_font(c.bytes));  // none of them is a face FreeType opens
    }
    EXPECT_TRUE(is_usable_font(ui_font_bytes()));
    EXPECT_TRUE(is_usable_font(embedded_dejavu_sans()));
}

TEST(FontAssets, InterfaceFontIsTheVariableInter) {
    const auto bytes = ui_font_bytes();
    // The exact size ties the test to one font file, so replacing the embedded font means changing
    // this number.
    ASSERT_EQ(bytes.size(), 879708u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x01);
    for (int w : {400, 500, 600}) EXPECT_TRUE(is_usable_font(embedded_inter_instance(w))) << w;
    // A weight without an embedded instance gives an empty span, not the nearest weight.
    EXPECT_TRUE(embedded_inter_instance(700).empty());
}

TEST(FontAssets, ModuleDirectoryIsTheTestProgramsFolder) {
    // Nothing when the program was started by a relative name: the working folder is no root.
    const auto dir = module_directory();
    if (!dir) GTEST_SKIP() << "started by a relative path";
    // Both sides are made canonical, so symbolic links in either path do not matter. The /proc
    // link is specific to Linux.
    EXPECT_EQ(fs::canonical(*dir), fs::canonical(fs::read_symlink("/proc/self/exe").parent_path()));
}

TEST(FontAssets, CjkBytesAreSearchedOnce) {
    const auto first = cjk_font_bytes();
    // Read after the first call, so it makes no difference whether that call searched or an
    // earlier test already had.
    const auto opened = font_locations_tried();
    const auto second = cjk_font_bytes();
    EXPECT_EQ(font_locations_tried(), opened);
    // Equal pointers show that the same buffer is returned, not a second copy. These checks come
    // before the skip, so an empty result must be remembered as well.
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first.size(), second.size());
    if (first.empty()) GTEST_SKIP() << "no CJK font on this machine (fonts-noto-cjk)";
    EXPECT_TRUE(is_usable_font(first));
}

}  // namespace
}  // namespace tv::kit

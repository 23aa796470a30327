/*
 * Checks where stored data goes on disk and how failures there are reported. The folder rules are
 * tested twice: as a plain function of given values, and through the real process environment,
 * which the fixture points at a temporary folder. The remaining tests cover creating folders, the
 * texts built from a system error code, and the UTF-8 helpers; the lossy conversion shows up again
 * in the path of a storage error.
 */
#include "app/storage/data_root.hpp"

#include "app/platform/unicode_text.hpp"
#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tv::app {
namespace {

using Env = DataRootEnvironment;
using std::nullopt;

TEST(DataRoot, EnvironmentRules) {
    struct Case {
        const char* what;
        Env env;
        std::string expected;
    };
    // The four values are tried in order: data home, XDG_DATA_HOME, HOME, user database. The first
    // two count only when absolute, so an empty or relative one passes the choice on. The two home
    // values get `.local/share` added, the first two do not.
    const Case cases[] = {
        {"absolute data home wins", {"/opt/rackdata", "/xdg", "/home/u", "/db"}, "/opt/rackdata/Zenvik Software/Tessarvolind"},
        {"root as data home", {"/", nullopt, "/home/u", nullopt}, "/Zenvik Software/Tessarvolind"},
        {"relative data home ignored", {"data/rack", nullopt, "/home/u", nullopt},
         "/home/u/.local/share/Zenvik Software/Tessarvolind"},
        {"empty data home ignored", {"", nullopt, "/home/u", nullopt}, "/home/u/.local/share/Zenvik Software/Tessarvolind"},
        {"unset data home", {nullopt, nullopt, "/home/u", nullopt}, "/home/u/.local/share/Zenvik Software/Tessarvolind"},
        {"absolute XDG_DATA_HOME", {nullopt, "/xdg/data", "/home/u", nullopt}, "/xdg/data/Zenvik Software/Tessarvolind"},
        {"relative XDG_DATA_HOME ignored", {nullopt, "xdg/data", "/home/u", nullopt},
         "/home/u/.local/share/Zenvik Software/Tessarvolind"},
        {"empty HOME falls back to the user database", {nullopt, nullopt, "", "/db/home"},
         "/db/home/.local/share/Zenvik Software/Tessarvolind"},
        {"unset HOME falls back to the user database", {nullopt, nullopt, nullopt, "/db/home"},
         "/db/home/.local/share/Zenvik Software/Tessarvolind"},
        {"no home at all", {nullopt, nullopt, "", nullopt}, "./Zenvik Software/Tessarvolind"},
        {"bytes kept as they are", {"/r\xff\xfe", nullopt, nullopt, nullopt}, "/r\xff\xfe/Zenvik Software/Tessarvolind"},
    };
    for (const auto& c : cases) {
        // `native()` compares the exact bytes. Comparing paths would treat repeated slashes as one
        // and miss a doubled slash after the root `/`.
        EXPECT_EQ(data_root_for(c.env).native(), c.expected) << c.what;
    }
}

class DataRootProcess : public test::TempDataHome {};

// The real lookup reads the environment afresh on every call.
TEST_F(DataRootProcess, FollowsTheEnvironmentOnEveryCall) {
    EXPECT_EQ(data_root(), root());
    ::setenv("TESSARVOLIND_DATA_HOME", "relative/data", 1);
    // The relative override is ignored, and the result comes from HOME, which must be
    // `base()/home` here with XDG_DATA_HOME unset.
    EXPECT_EQ(data_root(), base() / "home/.local/share/Zenvik Software/Tessarvolind");
    ::setenv("XDG_DATA_HOME", "/somewhere/xdg", 1);
    // The override is still relative, so XDG_DATA_HOME is next in line and wins over HOME.
    EXPECT_EQ(data_root().native(), "/somewhere/xdg/Zenvik Software/Tessarvolind");
    ::unsetenv("TESSARVOLIND_DATA_HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_root(), base() / "home/.local/share/Zenvik Software/Tessarvolind");
    // Computing the root creates nothing.
    EXPECT_TRUE(entries(base()).empty());
}

TEST_F(DataRootProcess, CreateFolderTree) {
    const auto deep = base() / "a" / "b" / "c";
    ASSERT_TRUE(create_folder_tree(deep).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(create_folder_tree(deep).has_value()) << "an existing folder is success";

    // A plain file in the place of a parent folder makes creation fail with ENOTDIR, which is
    // error 20 on Linux.
    write_file(base() / "plain", "x");
    const auto under_file = base() / "plain" / "sub";
    auto failed = create_folder_tree(under_file);
    ASSERT_FALSE(failed.has_value());
    const auto* io = std::get_if<engine::RackError::Io>(&failed.error().value);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->action, "create");
    // The error names the whole requested path, not the parent that caused the failure.
    EXPECT_EQ(io->path, under_file.string());
    EXPECT_EQ(io->message, "Not a directory (os error 20)");
}

TEST(StorageError, Texts) {
    // The lone byte \xff is not valid UTF-8, so the error stores U+FFFD, bytes EF BF BD, in its
    // place.
    const auto error = storage_error("save", "/data/r\xff.json", std::error_code(ENOENT, std::system_category()));
    const auto& io = std::get<engine::RackError::Io>(error.value);
    EXPECT_EQ(io.action, "save");
    EXPECT_EQ(io.path, "/data/r\xEF\xBF\xBD.json");
    EXPECT_EQ(io.message, "No such file or directory (os error 2)");
    EXPECT_EQ(error.fmt(), "could not save `/data/r\xEF\xBF\xBD.json`: No such file or directory (os error 2)");
    // `fmt()` includes the action and the path, while this function returns the system message
    // alone.
    EXPECT_EQ(engine::rack_error_message(error), "No such file or directory (os error 2)");
}

TEST(UnicodeText, LossyDisplayAndLowerCase) {
    struct Case {
        std::string in;
        std::string lossy;
    };
    // \xE2\x82 is the valid start of a three-byte sequence and is replaced as one unit. \xED may
    // not be followed by \xA0, so there each byte is replaced by itself.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                      // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half: one per byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.lossy) << c.in;
        // A text is valid exactly when the lossy conversion leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.lossy) << c.in;
    }
    EXPECT_EQ(unicode_lower("Lead TONE \xC3\x84"), "lead tone \xC3\xA4");
    // The same capital sigma becomes \xCF\x83 at the start but \xCF\x82 at the end of the word, so
    // lowering needs the neighbouring letters.
    EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
    // \xE3\x80\x80 is the ideographic space U+3000, which trimming by ASCII rules would keep.
    EXPECT_EQ(trim_unicode_space("\t\xE3\x80\x80 Clean \n"), "Clean");
}

}  // namespace
}  // namespace tv::app

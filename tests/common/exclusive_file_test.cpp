/*
 * Checks that files and folders created under numbered names skip every name already taken,
 * without following or changing what stands there, and that failures come back as errno values.
 * The tests plant obstacles at the first names, create something, compare the path with the first
 * free name and then verify the obstacles.
 */
#include "common/exclusive_file.hpp"

#include "tv_test/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the text can be read back as soon as
// this returns.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names a writer may meet taken: a link to a file outside, a link to nothing, a plain
// file and a folder. Each is passed over and left exactly as it was.
class Planted {
public:
    explicit Planted(const fs::path& folder) : outside_(folder / "outside.txt") {
        write_text(outside_, "outside");
    }
    // Kinds 0 to 3 follow the order in the class comment. The path must lie directly in the
    // constructor's folder, because the later check looks for "nowhere" beside outside.txt.
    void plant(const fs::path& at, int kind) {
        switch (kind) {
            case 0: fs::create_symlink(outside_, at); break;
            case 1: fs::create_symlink(at.parent_path() / "nowhere", at); break;
            case 2: write_text(at, "planted"); break;
            default: fs::create_directory(at); break;
        }
        planted_.push_back({at, kind});
    }
    void expect_untouched() const {
        EXPECT_EQ(read_text(outside_), "outside");
        // Creating a file through the dangling link would bring its target into being, so its
        // absence shows the link was not followed.
        EXPECT_FALSE(fs::exists(outside_.parent_path() / "nowhere"));
        for (const auto& [at, kind] : planted_) {
            // Looks at the entry itself; a plain status call would follow a link and report on its
            // target.
            const fs::file_status status = fs::symlink_status(at);
            if (kind <= 1) EXPECT_TRUE(fs::is_symlink(status)) << at;
            if (kind == 2) EXPECT_EQ(read_text(at), "planted") << at;
            if (kind == 3) EXPECT_TRUE(fs::is_directory(status) && fs::is_empty(at)) << at;
        }
    }

private:
    fs::path outside_;
    std::vector<std::pair<fs::path, int>> planted_;
};

TEST(ExclusiveFile, TakenNamesArePassedOverAndLeftAsTheyWere) {
    tv::test::TempDir dir("tv-exclusive");
    const fs::path folder = dir.file("");
    Planted planted(folder);
    const auto name_for = [&](std::uint64_t n) { return folder / ("file-" + std::to_string(n)); };
    // The four kinds occupy file-0 to file-3, which leaves file-4 as the first free name.
    for (int kind = 0; kind < 4; ++kind) planted.plant(name_for(static_cast<std::uint64_t>(kind)), kind);

    auto file = tv::create_exclusive_file(name_for, 0600);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path, name_for(4));
    // The descriptor comes back open, and the test closes it after writing.
    ASSERT_EQ(::write(file->fd, "new", 3), 3);
    ::close(file->fd);
    EXPECT_EQ(read_text(name_for(4)), "new");
    planted.expect_untouched();

    auto folder_made = tv::create_exclusive_folder(name_for, 0700);
    ASSERT_TRUE(folder_made) << folder_made.error();
    // The file made above now holds file-4, so the folder moves on to file-5.
    EXPECT_EQ(*folder_made, name_for(5));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(*folder_made)));
    planted.expect_untouched();
}

TEST(ExclusiveFile, EveryNameTakenOrAnotherFailureIsItsErrno) {
    tv::test::TempDir dir("tv-exclusive");
    const fs::path folder = dir.file("");
    write_text(folder / "only", "x");
    // Ignores the number, so trying further numbers meets the same taken name and the call ends
    // with EEXIST.
    const auto only = [&](std::uint64_t) { return folder / "only"; };
    auto taken = tv::create_exclusive_file(only, 0600, 3);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), EEXIST);
    auto taken_folder = tv::create_exclusive_folder(only, 0700, 3);
    ASSERT_FALSE(taken_folder);
    EXPECT_EQ(taken_folder.error(), EEXIST);

    // The parent folder does not exist, so the error is ENOENT, not a taken name.
    const auto missing = [&](std::uint64_t) { return folder / "no-such-folder" / "file"; };
    auto lost = tv::create_exclusive_file(missing, 0600);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), ENOENT);
    EXPECT_EQ(read_text(folder / "only"), "x");
}

// A writer's transient carries the pid and the next serial; a planted link and file at the
// next two names push it on to the third.
TEST(ExclusiveFile, ATransientTakesTheNextSerialPastPlantedNames) {
    tv::test::TempDir dir("tv-exclusive");
    const fs::path folder = dir.file("");
    Planted planted(folder);
    const fs::path prefix = folder / "state.writing";
    const auto transient_name = [&](std::uint64_t serial) {
        fs::path path = prefix;
        // Appending with += keeps this one file name, where / would start a subfolder. Pid 1234
        // and serial 7 give state.writing.1234.7.tmp.
        path += "." + std::to_string(::getpid()) + "." + std::to_string(serial) + ".tmp";
        return path;
    };
    // Reading the serial does not use it up: the file below still tries this number first. No
    // other transient may be created in between, or the planted names would miss.
    const std::uint64_t next = tv::next_transient_serial();
    planted.plant(transient_name(next), 0);
    planted.plant(transient_name(next + 1), 2);

    auto file = tv::create_transient_file(prefix, ".tmp", 0644);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path, transient_name(next + 2));
    ::close(file->fd);
    // Two names passed over and one used make three serials spent.
    EXPECT_EQ(tv::next_transient_serial(), next + 3);
    planted.expect_untouched();
}

}  // namespace

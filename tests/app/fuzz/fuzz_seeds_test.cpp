/*
 * Runs the fuzz bodies for rig and settings files over the stored seed files as ordinary tests.
 * Each seed is loaded as raw bytes, must be accepted by its reader, and then goes to the fuzz
 * body. The bodies abort when a rule is broken, so such a failure ends the test program instead of
 * marking one test as failed.
 */
#include "app/storage/preset_json.hpp"
#include "app/storage/settings_json.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tv::app {
namespace {

std::vector<std::filesystem::path> seeds_in(const char* folder) {
    // The seeds lie beside the test data folder, not in it; a missing folder makes the iterator
    // throw.
    const auto dir = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "app" / "fuzz" / folder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    return files;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points into the string, which must therefore outlive the call that uses it.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The fuzzers start from files every reader takes, so their mutations reach past
// the first checks; the fuzz bodies themselves run over them in every build.
TEST(JsonFuzzSeeds, RigSeedsReadAndTheirBodyRunsOverThem) {
    const auto files = seeds_in("rig_seeds");
    // Without a minimum count, an empty folder would skip the loop and pass.
    ASSERT_GE(files.size(), 5u);
    for (const auto& file : files) {
        const std::string text = read_file(file);
        const auto read = read_rig_text(text);
        EXPECT_TRUE(read) << file << ": " << (read ? "" : read.error());
        EXPECT_EQ(test::fuzz_rig_text(bytes(text), text.size()), 0) << file;
    }
    EXPECT_EQ(test::fuzz_rig_text(nullptr, 0), 0);
}

TEST(JsonFuzzSeeds, SettingsSeedsReadAndTheirBodyRunsOverThem) {
    const auto files = seeds_in("settings_seeds");
    ASSERT_GE(files.size(), 3u);
    for (const auto& file : files) {
        const std::string text = read_file(file);
        const auto read = read_settings_text(text);
        EXPECT_TRUE(read) << file << ": " << (read ? "" : read.error());
        EXPECT_EQ(test::fuzz_settings_text(bytes(text), text.size()), 0) << file;
    }
    EXPECT_EQ(test::fuzz_settings_text(nullptr, 0), 0);
}

}  // namespace
}  // namespace tv::app

/*
 * Checks stored seed chunks of versions 1 to 9 against the state codec and passes them, bare and
 * framed, to the linked-in fuzz target. The target aborts the process on a broken check and
 * otherwise returns 0, so surviving each call is the real test.
 */
#include "plugin/state_wire.hpp"

#include "engine/rigs/rack_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tv::plugin {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fuzzer's seed chunks stay valid chunks of every version, and the fuzz
// target itself runs over them here in every build.
TEST(FuzzSeeds, SeedChunksOfEveryVersionDecode) {
    const std::filesystem::path seeds = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "plugin" / "fuzz" / "seeds";
    for (int version = 1; version <= 9; ++version) {
        const std::string name = "v" + std::to_string(version) + ".bin";
        const auto raw = read_file(seeds / name);
        // A file that cannot be opened reads as empty; stopping here keeps raw[4], the version
        // byte, within bounds.
        ASSERT_GT(raw.size(), 6u) << name;
        EXPECT_EQ(raw[4], version);
        const auto decoded = StateWire::decode(raw, engine::RackState::make_default());
        EXPECT_TRUE(decoded.has_value()) << name << ": " << (decoded ? "" : decoded.error());
        // Version 1 only has to decode; from version 2 on, encoding must give back the same bytes.
        if (version >= 2) {
            EXPECT_EQ(StateWire::encode(*decoded), raw) << name;
        }
        const auto framed = read_file(seeds / ("framed-" + name));
        EXPECT_EQ(framed.size(), raw.size() + 4);
        EXPECT_EQ(LLVMFuzzerTestOneInput(raw.data(), raw.size()), 0);
        EXPECT_EQ(LLVMFuzzerTestOneInput(framed.data(), framed.size()), 0);
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}

}  // namespace
}  // namespace tv::plugin

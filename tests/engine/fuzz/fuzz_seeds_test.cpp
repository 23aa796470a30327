#include "engine/modules/cabinet_impulse.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tv::engine {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fuzzer starts from files of each sample format the reader takes (8, 16,
// 24 bit, float, extensible, extra chunks), and its body runs over them here.
TEST(WavFuzzSeeds, SeedFilesLoadAndTheBodyRunsOverThem) {
    const auto dir = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "engine" / "fuzz" / "wav_seeds";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
        const auto loaded = load_cabinet_ir(entry.path().string(), 48000);
        EXPECT_TRUE(loaded) << entry.path() << ": " << (loaded ? "" : loaded.error());
        const auto raw = read_file(entry.path());
        EXPECT_EQ(test::fuzz_wav_impulse(raw.data(), raw.size()), 0) << entry.path();
    }
    EXPECT_GE(count, 5u);
    EXPECT_EQ(test::fuzz_wav_impulse(nullptr, 0), 0);
}

}  // namespace
}  // namespace tv::engine

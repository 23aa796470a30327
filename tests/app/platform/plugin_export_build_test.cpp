#include "app/platform/plugin_export.hpp"

#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tv::app {
namespace {

namespace fs = std::filesystem;

#ifdef TV_PROGRAM_FOLDER
class PluginExportFromABuild : public test::TempDataHome {};

// The program exports the bundle it finds beside itself: a build puts it there, as a
// release does, so the export works from the build folder too.
TEST_F(PluginExportFromABuild, TheProgramsFolderHoldsTheBundleItExports) {
    const fs::path program_folder = TV_PROGRAM_FOLDER;
    const fs::path packaged = program_folder / "plugins" / "Tessarvolind.vst3" / "Contents";
    ASSERT_TRUE(fs::is_regular_file(packaged / "x86_64-linux" / "Tessarvolind.so")) << packaged;
    ASSERT_TRUE(fs::is_regular_file(packaged / "Resources" / "build.json"));
    const fs::path target = base() / "VST3";
    fs::create_directories(target);
    const auto installed = install_packaged_vst3("tessarvolind", "Tessarvolind", target, program_folder);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, target / "Tessarvolind.vst3");
    EXPECT_EQ(fs::file_size(*installed / "Contents" / "x86_64-linux" / "Tessarvolind.so"),
              fs::file_size(packaged / "x86_64-linux" / "Tessarvolind.so"));
}
#endif

}  // namespace
}  // namespace tv::app

/*
 * Tests exporting the packaged VST3 bundle into a plug-in folder: first install, skip, update,
 * refusal, recovery, locking and being killed part way. The fixture lays out a package under a
 * pretend program folder, run() exports it, and the tests then inspect the files on disk. A marker
 * file in Contents tells the program's own installs from others, and a lock file in the bundle
 * keeps two exports apart. The last test drives the export through the action dispatcher and
 * checks the status text.
 */
#include "app/platform/plugin_export.hpp"

#include "app/actions/action_dispatcher.hpp"

#include "../app_fixture.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// Tests derive a new build from this text by changing the version or just by adding white space at
// the end. Either one makes the next export replace the installed contents.
constexpr const char* good_description =
    R"({"schema": "zenvik.vst3-bundle.v1", "product": "tessarvolind", "platform": "linux", "version": "1"})";
// What the export writes into its marker file. A bundle with a different marker, or with none,
// belongs to another installer and is refused.
constexpr const char* marker_text = "zenvik-software.tessarvolind";

class PluginExport : public test::TempDataHome {
protected:
    // Every test starts with a valid package and an existing but empty target folder.
    void SetUp() override {
        TempDataHome::SetUp();
        exe = base() / "install" / "bin";
        target = base() / "VST3";
        fs::create_directories(target);
        build_package(good_description);
    }

    fs::path package_contents() const { return exe / "plugins" / "Tessarvolind.vst3" / "Contents"; }

    // A package holding the tiny real library as its module.
    void build_package(const std::string& description, int extra_files = 0) {
        // Starts from nothing, so no file of an earlier package survives, and the copy_file below,
        // which fails on an existing destination, can run again.
        remove_all(exe / "plugins");
        fs::create_directories(package_contents() / "Resources");
        fs::create_directories(package_contents() / "x86_64-linux");
        write_file(package_contents() / "Resources" / "build.json", description);
        fs::copy_file(TV_TINY_MODULE, package_contents() / "x86_64-linux" / "Tessarvolind.so");
        fs::create_directories(package_contents() / "Resources" / "data");
        const std::string block(64 * 1024, 'x');
        // Each extra file is 64 KiB, so 120 of them add 7.5 MiB, which gives a kill time to land
        // inside the copy.
        for (int i = 0; i < extra_files; ++i) {
            write_file(package_contents() / "Resources" / "data" / ("f" + std::to_string(i)), block);
        }
    }
    // A path that does not exist is no error here, and a symbolic link is removed itself while its
    // target stays.
    static void remove_all(const fs::path& path) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    tv::Result<fs::path, std::string> run(const fs::path& where) {
        return install_packaged_vst3("tessarvolind", "Tessarvolind", where, exe);
    }
    // On success it returns a word that matches no error text, so an unexpected success fails the
    // comparison and shows in the output.
    std::string failure(const fs::path& where) {
        auto outcome = run(where);
        return outcome ? "succeeded" : outcome.error();
    }
    fs::path bundle() const { return target / "Tessarvolind.vst3"; }

    // The bundle folder is complete: module, build description and marker.
    static bool complete(const fs::path& d) {
        // The description is compared with the fixture's default, so this returns false after
        // installing a package whose description was changed.
        return fs::is_regular_file(d / "Contents/x86_64-linux/Tessarvolind.so") &&
               read_file(d / "Contents/Resources/build.json") == good_description &&
               read_file(d / "Contents/.zenvik-store-install") == marker_text;
    }

    // Everything under the folder but the lock files, with file contents, for "nothing
    // changed" checks.
    static std::vector<std::string> tree(const fs::path& folder) {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            // Matches both the lock beside the bundle and the one inside it; even a refused export
            // may create them.
            if (it->path().filename().string().find("install.lock") != std::string::npos) continue;
            std::string line = fs::relative(it->path(), folder).string();
            // is_regular_file follows links, hence the second check: a link is listed by name
            // only. A file named theirs holding t gives a line ending in \"theirs t\".
            if (it->is_regular_file() && !it->is_symlink()) line += " " + read_file(it->path());
            names.push_back(line);
        }
        // Directory order is unspecified, so two listings can be compared only once sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path exe;
    fs::path target;
};

TEST_F(PluginExport, TheFirstExportInstallsALoadableModuleAndTheSecondSkips) {
    auto first = run(target);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, bundle());
    EXPECT_TRUE(complete(bundle()));

    // RTLD_NOW resolves every function at load time, so a missing symbol fails here and not at the
    // first call.
    void* module = ::dlopen((bundle() / "Contents/x86_64-linux/Tessarvolind.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto* answer = reinterpret_cast<int (*)()>(::dlsym(module, "tessarvolind_tiny_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    ::dlclose(module);

    // An unchanged build is not copied again: a file put into the installed contents stays.
    write_file(bundle() / "Contents" / "probe", "p");
    ASSERT_TRUE(run(target).has_value());
    // The probe is not part of the package, so it survives only if Contents was left alone.
    EXPECT_TRUE(fs::exists(bundle() / "Contents" / "probe"));

    // A new build replaces the contents whole.
    build_package(std::string(good_description).replace(std::string(good_description).find("\"1\""), 3, "\"2\""));
    ASSERT_TRUE(run(target).has_value());
    EXPECT_FALSE(fs::exists(bundle() / "Contents" / "probe"));
    // An update must also clear away the old contents it set aside.
    EXPECT_FALSE(fs::exists(bundle() / ".previous-contents"));
    EXPECT_EQ(read_file(bundle() / "Contents/.zenvik-store-install"), marker_text);

    // Nothing of ours is left beside or inside the bundle but the lock files.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(target)) beside.push_back(entry.path().filename());
    std::sort(beside.begin(), beside.end());
    // One lock lies beside the bundle and one inside it. The dot sorts before letters, which gives
    // the order of both expected lists.
    EXPECT_EQ(beside, (std::vector<std::string>{".Tessarvolind.install.lock", "Tessarvolind.vst3"}));
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(bundle())) inside.push_back(entry.path().filename());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{".install.lock", "Contents"}));
}

// Staging names that something holds already (a link to a folder outside, a plain file) are
// passed over; the export then copies files with their permission bits, and links planted
// under staging-like names in and beside the bundle are neither followed nor removed.
TEST_F(PluginExport, PlantedStagingNamesAreNeverUsedOrFollowed) {
    const fs::path outside = base() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, target / ".store-aaaaaa");
    write_file(target / ".store-bbbbbb", "planted");
    const char* suffixes[] = {"aaaaaa", "bbbbbb", "cccccc"};
    std::size_t drawn = 0;
    // The names come in a fixed order: the first is taken by a link and the second by a file, so
    // the third, cccccc, is the one used. The remainder keeps the index in range if more names are
    // drawn.
    auto staging = make_staging_folder(target, ".store-", [&] { return std::string(suffixes[drawn++ % 3]); });
    ASSERT_TRUE(staging.has_value()) << staging.error();
    EXPECT_EQ(*staging, target / ".store-cccccc");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(target / ".store-bbbbbb"), "planted");
    fs::remove(target / ".store-aaaaaa");
    fs::remove(target / ".store-bbbbbb");
    fs::remove(*staging);

    // An unusual mode, so that matching bits at the end show they were copied and not just left at
    // the default.
    fs::permissions(package_contents() / "x86_64-linux" / "Tessarvolind.so", fs::perms(0750));
    fs::create_symlink(outside, target / ".Tessarvolind.store-xxxxxx");
    ASSERT_TRUE(run(target).has_value());
    // Planted after the first install, since the bundle folder must exist; the update that follows
    // works with a link both beside and inside the bundle.
    fs::create_symlink(outside, bundle() / ".store-yyyyyy");
    // Searches for the digit with both its quotes, so the v1 in the schema name is not matched.
    const std::string second = std::string(good_description).replace(std::string(good_description).find("\"1\""), 3, "\"2\"");
    build_package(second);
    // build_package made a fresh copy of the module, so the mode has to be set again.
    fs::permissions(package_contents() / "x86_64-linux" / "Tessarvolind.so", fs::perms(0750));
    ASSERT_TRUE(run(target).has_value());
    EXPECT_EQ(read_file(bundle() / "Contents/Resources/build.json"), second);
    EXPECT_EQ(read_file(bundle() / "Contents/.zenvik-store-install"), marker_text);
    EXPECT_EQ(fs::status(bundle() / "Contents/x86_64-linux/Tessarvolind.so").permissions(), fs::perms(0750));
    // symlink_status looks at the link itself, where status would follow it to the folder.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target / ".Tessarvolind.store-xxxxxx")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(bundle() / ".store-yyyyyy")));
    EXPECT_TRUE(fs::is_empty(outside));
}

// The bundle the build makes is one the desktop program accepts and installs.
TEST_F(PluginExport, TheBuiltPluginBundleExportsAndItsModuleLoads) {
    remove_all(exe / "plugins");
    fs::create_directories(exe / "plugins" / "Tessarvolind.vst3");
    // The destination already exists, so the recursive copy puts the contents of the built bundle
    // into it.
    fs::copy(TV_BUILT_BUNDLE, exe / "plugins" / "Tessarvolind.vst3", fs::copy_options::recursive);
    auto installed = run(target);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(bundle() / "Contents/.zenvik-store-install"), marker_text);
    EXPECT_EQ(read_file(bundle() / "Contents/Resources/build.json"),
              read_file(fs::path(TV_BUILT_BUNDLE) / "Contents/Resources/build.json"));

    // Kept mapped after dlclose, as hosts keep a plug-in's module: the bundle links its own C++
    // runtime, whose emergency exception pool (72,704 bytes, allocated by eh_alloc.cc's static
    // initialiser) is referenced only from the module's data and read as leaked once unmapped.
    void* module = ::dlopen((bundle() / "Contents/x86_64-linux/Tessarvolind.so").c_str(),
                            RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // The entry point by which VST3 hosts get at a module's classes.
    EXPECT_NE(::dlsym(module, "GetPluginFactory"), nullptr);
    ::dlclose(module);
}

TEST_F(PluginExport, AFolderNamedLikeTheBundleInOtherCaseIsUsedAsIs) {
    const fs::path named = target / "tessarvolind.VST3";
    fs::create_directories(named);
    // The chosen folder is itself named like the bundle, ignoring case, so the contents go
    // straight into it instead of into a second bundle nested inside.
    auto outcome = run(named);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(*outcome, named);
    EXPECT_TRUE(complete(named));
    EXPECT_FALSE(fs::exists(named / "Tessarvolind.vst3"));
}

TEST_F(PluginExport, RefusalsLeaveWhatIsInstalledUnchanged) {
    // A bundle installed by other means has no marker.
    fs::create_directories(bundle() / "Contents");
    write_file(bundle() / "Contents" / "theirs", "t");
    const auto before = tree(target);
    EXPECT_EQ(failure(target),
              "VST3 export failed: Another installation owns this VST3 folder. Remove the existing plug-in with its "
              "installer and reopen the Store app.");
    write_file(bundle() / "Contents/.zenvik-store-install", "zenvik-software.other");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(failure(target).rfind("VST3 export failed: Another installation owns", 0), 0u);
    // Takes away the one file the test added, so the comparison below shows whether either refusal
    // changed or left anything.
    remove_all(bundle() / "Contents/.zenvik-store-install");
    EXPECT_EQ(tree(target), before);
    // Clears the foreign bundle, so that the next export is a first install with the program's own
    // marker.
    remove_all(bundle());

    // Ours, then a package with a link in it.
    ASSERT_TRUE(run(target).has_value());
    const auto installed = tree(target);
    fs::create_symlink("/etc/passwd", package_contents() / "Resources" / "link");
    // The added space makes the package count as a new build; otherwise the export could find
    // itself up to date and never reach the link.
    write_file(package_contents() / "Resources" / "build.json", std::string(good_description) + " ");
    EXPECT_EQ(failure(target), "VST3 export failed: Unexpected non-regular VST3 bundle entry.");
    EXPECT_EQ(tree(target), installed);
}

TEST_F(PluginExport, BadPackagesAndRedirectedTargetsGiveTheirTexts) {
    const fs::path elsewhere = base() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, bundle());
    EXPECT_EQ(failure(target), "VST3 export failed: The VST3 installation path is redirected.");
    // Following the link would have put the bundle's files here.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    remove_all(bundle());

    struct Case {
        std::string description;
        std::string expected;
    };
    // All three are valid JSON that describes the wrong thing: another platform, another product,
    // and an array instead of an object.
    const std::vector<Case> cases = {
        {R"({"schema": "zenvik.vst3-bundle.v1", "product": "tessarvolind", "platform": "windows"})",
         "VST3 export failed: The packaged VST3 bundle is incomplete."},
        {R"({"schema": "zenvik.vst3-bundle.v1", "product": "other", "platform": "linux"})",
         "VST3 export failed: The packaged VST3 bundle is incomplete."},
        {R"(["zenvik.vst3-bundle.v1"])", "VST3 export failed: The packaged VST3 bundle is incomplete."},
    };
    for (const Case& c : cases) {
        build_package(c.description);
        EXPECT_EQ(failure(target), c.expected) << c.description;
    }
    build_package("{");
    // Malformed JSON gives the parser's own message, so only its beginning is compared.
    EXPECT_EQ(failure(target).rfind("VST3 export failed: [json.exception.parse_error", 0), 0u);

    build_package(good_description);
    fs::remove(package_contents() / "x86_64-linux" / "Tessarvolind.so");
    EXPECT_EQ(failure(target), "VST3 export failed: The packaged VST3 bundle has no Linux module "
                               "(Contents/x86_64-linux/Tessarvolind.so).");

    remove_all(exe / "plugins");
    EXPECT_EQ(failure(target), "VST3 export failed: No such file or directory");
    // A name with a hyphen is turned down with a text that lacks the usual \"VST3 export failed\"
    // opening.
    EXPECT_EQ(install_packaged_vst3("tessarvolind", "Tess-arvolind", target, exe).error(),
              "Invalid packaged instrument name.");
    // Covers all the failures since the link was removed: none of them may leave a bundle behind.
    EXPECT_FALSE(fs::exists(bundle()));
}

TEST_F(PluginExport, PreviousContentsAloneAreRestored) {
    ASSERT_TRUE(run(target).has_value());
    write_file(bundle() / "Contents" / "probe", "p");
    // Sets up the state in which the old contents have been set aside and no new ones are in
    // place. The probe shows whether the same folder comes back or a fresh copy is made.
    fs::rename(bundle() / "Contents", bundle() / ".previous-contents");
    ASSERT_TRUE(run(target).has_value());
    // Restored, and then found up to date.
    EXPECT_TRUE(fs::exists(bundle() / "Contents" / "probe"));
    EXPECT_FALSE(fs::exists(bundle() / ".previous-contents"));
}

TEST_F(PluginExport, TwoExportingProcessesAreSerialisedByTheBundleLock) {
    ASSERT_TRUE(run(target).has_value());
    // The added newline makes an update necessary, so the second export has something to change
    // once it gets the lock.
    build_package(std::string(good_description) + "\n");
    // Opened without O_CREAT, as the first export must have left the lock file in place.
    const int held = ::open((bundle() / ".install.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(held);  // the copy only; the lock stays with the parent's descriptor
        // _exit ends the child without running the test program's exit handlers or flushing output
        // buffers inherited from the parent.
        _exit(run(target).has_value() ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, 0 means that the child is still running, here waiting for the lock.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the second export ran while the first held the lock";
    EXPECT_EQ(read_file(bundle() / "Contents/Resources/build.json"), good_description);

    ::close(held);
    // Closing the parent's descriptor drops the last reference to the lock, so the child can go on
    // and finish.
    ASSERT_TRUE(test::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(bundle() / "Contents/Resources/build.json"), std::string(good_description) + "\n");
}

TEST_F(PluginExport, AnExportKilledMidCopyNeverLeavesAHalfFilledBundle) {
    build_package(good_description, 120);
    // Even rounds kill a first install and odd rounds an update over the bundle that the previous
    // round completed.
    for (int round = 0; round < 12; ++round) {
        const bool update = round % 2 == 1;
        if (!update) remove_all(bundle());
        // Appends as many spaces as the round number, so every odd round has a description not yet
        // installed and is a real update.
        if (update) build_package(std::string(good_description) + std::string(round, ' '), 120);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(run(target).has_value() ? 0 : 1);
        // The wait grows from 0.5 ms in round 0 to 17 ms in round 11, so the kills fall at
        // different stages of the export.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child ensures it has stopped touching the files before they are inspected.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        if (fs::exists(bundle())) {
            // A kill may fall between setting the old contents aside and moving the new ones in,
            // so either folder will do, but a bundle with neither would be lost to the user.
            const bool some_contents = fs::exists(bundle() / "Contents") || fs::exists(bundle() / ".previous-contents");
            EXPECT_TRUE(some_contents) << "round " << round;
            // Once Contents has its final name it must already hold the module and the marker,
            // whenever the kill came.
            if (fs::exists(bundle() / "Contents")) {
                EXPECT_TRUE(fs::is_regular_file(bundle() / "Contents/x86_64-linux/Tessarvolind.so")) << round;
                EXPECT_EQ(read_file(bundle() / "Contents/.zenvik-store-install"), marker_text) << round;
            }
        }
        // Whatever state the kill left, the next export has to succeed without help and bring the
        // bundle up to date.
        auto next = run(target);
        ASSERT_TRUE(next.has_value()) << "round " << round << ": " << next.error();
        EXPECT_TRUE(fs::is_regular_file(bundle() / "Contents/x86_64-linux/Tessarvolind.so"));
        EXPECT_EQ(read_file(bundle() / "Contents/Resources/build.json"),
                  read_file(package_contents() / "Resources/build.json"));
        EXPECT_EQ(std::distance(fs::directory_iterator(bundle() / "Contents/Resources/data"), fs::directory_iterator()),
                  120);
        // Staging folders that a killed export left beside the bundle must be gone after the next
        // one.
        for (const auto& entry : fs::directory_iterator(target)) {
            EXPECT_EQ(entry.path().filename().string().find(".Tessarvolind.store-"), std::string::npos);
        }
    }
}

class ExportPluginAction : public test::AppFixture {};

TEST_F(ExportPluginAction, PostsTheInstalledBundleOrTheError) {
    const fs::path exe = base() / "bin";
    app->executable_folder = exe;
    dialogs->plugin_folder = base() / "VST3";
    fs::create_directories(*dialogs->plugin_folder);
    // No package exists under the program folder yet, so this first export has to end in an alert.
    apply_actions(*app, {actions::ExportPlugin{}});
    EXPECT_EQ(app->status.kind(), StatusKind::Alert);
    EXPECT_EQ(status_text(), "VST3 export failed: No such file or directory");

    const fs::path contents = exe / "plugins/Tessarvolind.vst3/Contents";
    fs::create_directories(contents / "Resources");
    fs::create_directories(contents / "x86_64-linux");
    write_file(contents / "Resources/build.json", good_description);
    fs::copy_file(TV_TINY_MODULE, contents / "x86_64-linux/Tessarvolind.so");
    // The same action again, now with a package in place, so the error text must give way to the
    // path of the installed bundle.
    apply_actions(*app, {actions::ExportPlugin{}});
    EXPECT_EQ(status_text(), "Exported " + (base() / "VST3/Tessarvolind.vst3").string() +
                                 " — add its parent folder in your DAW's VST3 scan paths and rescan");
}

}  // namespace
}  // namespace tv::app

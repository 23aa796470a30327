#pragma once

#include "../app/temp_data_home.hpp"
#include "bundle_host.hpp"
#include "surface_host.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tv::vst3_host::test {

using namespace std::chrono_literals;

inline constexpr const char* x11_type = "X11EmbedWindowID";
inline constexpr const char* surface_type = "ZenvikFrameSurface";
// The master bypass parameter.
inline constexpr std::uint32_t bypass_id = 114;

// The data root and home in a temporary folder, no session bus (so file dialogs fall
// back to the stand-in zenity on PATH, which waits until it is ended), and the bundle
// loaded once the environment is in place.
class HostFixture : public app::test::TempDataHome {
protected:
    void SetUp() override {
        TempDataHome::SetUp();
        keep("PATH");
        keep("DBUS_SESSION_BUS_ADDRESS");
        const std::filesystem::path bin = base() / "bin";
        std::filesystem::create_directories(bin);
        {
            std::ofstream zenity(bin / "zenity");
            zenity << "#!/bin/sh\necho started >> \"" << (base() / "zenity.log").string() << "\"\nexec sleep 60\n";
        }
        std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (base() / "no-bus").string()).c_str(), 1);

        // The thread sanitizer's runtime starts a thread of its own with the process's first
        // thread and keeps it: a thread started here puts it in the count before the load.
        std::thread([] {}).join();
        threads_before = thread_count();
        std::string error;
        module = BundleModule::load(built_bundle(), error);
        ASSERT_TRUE(module) << error;
    }
    void TearDown() override {
        views.clear();
        if (module) {
            EXPECT_TRUE(module->unload()) << "ModuleExit";
            module.reset();
            // Every thread the bundle started has ended once the module is gone.
            EXPECT_TRUE(threads_back()) << thread_count() << " threads, " << threads_before << " before the load";
        }
        for (const auto& [name, value] : kept_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        TempDataHome::TearDown();
    }

    // A view of a fresh instance: its log, frame and view kept by the fixture.
    struct Editor {
        EditLog log;
        HostFrame frame;
        SurfaceHost surface;  // outlives the editor thread that draws into it
        std::unique_ptr<PluginInstance> instance;
        vst3::IPlugView* view = nullptr;
        bool attached = false;

        ~Editor() { close(); }
        void close() {
            if (view == nullptr) return;
            if (attached) view->removed();
            attached = false;
            view->setFrame(nullptr);
            view->release();
            view = nullptr;
            instance.reset();
        }
    };
    Editor& open_editor() {
        auto editor = std::make_unique<Editor>();
        editor->instance = PluginInstance::create(*module->factory(), editor->log);
        EXPECT_TRUE(editor->instance);
        if (editor->instance) editor->view = editor->instance->create_view();
        EXPECT_NE(editor->view, nullptr);
        if (editor->view) {
            EXPECT_EQ(editor->view->setFrame(&editor->frame), vst3::kResultOk);
        }
        views.push_back(std::move(editor));
        return *views.back();
    }
    static bool attach_surface(Editor& editor) {
        plugin::FrameSurfaceRecord record = editor.surface.record();
        if (editor.view == nullptr || editor.view->isPlatformTypeSupported(surface_type) != vst3::kResultTrue) return false;
        editor.attached = editor.view->attached(&record, surface_type) == vst3::kResultOk;
        return editor.attached;
    }
    // Runs the editor's run loop until the surface has shown a frame and then gone
    // 300 ms without one while the editor waited (the first frames measure and bake the
    // fonts, which takes seconds within one frame); bounded by 30 s scaled to the machine.
    static bool settle(Editor& editor) {
        SurfaceHost& surface = editor.surface;
        if (!editor.frame.run_until([&] { return surface.frame_count() >= 1; }, 30s)) return false;
        std::size_t seen = surface.frame_count();
        std::size_t waits = surface.waits().size();
        const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(30s);
        while (std::chrono::steady_clock::now() < deadline) {
            editor.frame.run_for(300ms);
            const std::size_t now = surface.frame_count();
            const std::size_t waited = surface.waits().size();
            if (now == seen && waited >= waits + 5) return true;
            seen = now;
            waits = waited;
        }
        return false;
    }
    // Runs the run loop until a whole window of `still` has gone by without a frame (bounded):
    // an editor that goes on drawing never passes.
    static bool run_until_still(Editor& editor, std::chrono::milliseconds still, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(limit);
        do {
            editor.surface.forget();
            editor.frame.run_for(still);
            if (editor.surface.frame_count() == 0) return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // A click through the surface, then the run loop until the gesture reached the log.
    static bool click_until_logged(Editor& editor, float x, float y, std::uint32_t id) {
        editor.surface.click(x, y);
        return editor.frame.run_until(
            [&] {
                const auto entries = editor.log.entries_of(id);
                return !entries.empty() && entries.back().kind == 'e';
            },
            5s);
    }
    // The thread count is back where it was before the load (threads end a moment after
    // they are told to, so it is read a few times).
    bool threads_back() const {
        return tv::test::wait_for([&] { return thread_count() == threads_before; }, 2s, 20ms);
    }
    static std::filesystem::path picture(const std::string& name) {
        return std::filesystem::path(TV_HOST_PICTURE_DIR) / ("host-" + name + ".png");
    }

    std::size_t threads_before = 0;
    std::unique_ptr<BundleModule> module;
    std::vector<std::unique_ptr<Editor>> views;

private:
    void keep(const char* name) {
        const char* value = std::getenv(name);
        kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

}  // namespace tv::vst3_host::test

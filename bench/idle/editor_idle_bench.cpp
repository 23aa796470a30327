// What one plug-in editor costs while its host runs the audio: the built bundle in the
// tests' own host (tests/vst3_host), its editor embedded in an X11 window of the host's,
// blocks of 256 frames processed in real time on a thread of their own. For each case it
// prints the processor time of the editor's threads (its worker and the renderer's pool)
// as a share of one core, the frames the editor sent to its window per second and the
// pixel bytes they carried, and how often its worker woke from a wait.
//
// Run under an X server (Xvfb will do) on one pinned core: `scripts/bench-idle` builds the
// Release configuration, starts a server and pins the run.
#include "../../tests/vst3_host/bundle_host.hpp"

#include <xcb/xcb.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> put_images{0};
std::atomic<std::uint64_t> put_bytes{0};
std::atomic<std::uint64_t> frames_sent{0};
std::atomic<bool> put_since_flush{false};

}  // namespace

// The editor's window requests, counted on their way to libxcb: a flush after at least
// one PutImage is one frame sent.
extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable,
                                           xcb_gcontext_t gc, uint16_t width, uint16_t height, int16_t dst_x,
                                           int16_t dst_y, uint8_t left_pad, uint8_t depth, uint32_t data_len,
                                           const uint8_t* data) {
    using Real = decltype(&xcb_put_image);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "xcb_put_image"));
    put_images.fetch_add(1, std::memory_order_relaxed);
    put_bytes.fetch_add(data_len, std::memory_order_relaxed);
    put_since_flush.store(true, std::memory_order_relaxed);
    return real(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data);
}

extern "C" int xcb_flush(xcb_connection_t* c) {
    using Real = decltype(&xcb_flush);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "xcb_flush"));
    if (put_since_flush.exchange(false, std::memory_order_relaxed)) frames_sent.fetch_add(1, std::memory_order_relaxed);
    return real(c);
}

namespace {

namespace host = tv::vst3_host;
namespace vst3 = tv::plugin::vst3;

// The host's top-level window that the editor is embedded in.
class HostWindow {
public:
    HostWindow(std::uint16_t width, std::uint16_t height) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) != 0) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen->black_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        set_mapped(true);
    }
    ~HostWindow() {
        if (c_ == nullptr) return;
        if (window_ != 0) xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    bool ok() const { return window_ != 0; }
    std::uint32_t window() const { return window_; }
    // As a host hides its plug-in window and shows it again.
    void set_mapped(bool mapped) {
        if (mapped) xcb_map_window(c_, window_);
        else xcb_unmap_window(c_, window_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
};

enum class Input { Silent, Plucked, Stopped };

// A plucked open chord every 0.6 s: three strings, each a few decaying partials.
float plucked(std::uint64_t frame) {
    const double t = static_cast<double>(frame % 28800) / 48000.0;
    const double strings[] = {82.41, 110.0, 146.83};
    double v = 0.0;
    for (int s = 0; s < 3; ++s) {
        const double start = 0.012 * s;
        if (t < start) continue;
        const double u = t - start;
        for (int k = 1; k <= 4; ++k) v += std::exp(-u * (2.5 + k)) * std::sin(2.0 * M_PI * strings[s] * k * u) / k;
    }
    return static_cast<float>(0.12 * v);
}

double process_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Voluntary context switches (each a wait the thread woke from) of this process's threads
// whose names start with `prefix`.
std::uint64_t switches_of_threads(const std::string& prefix) {
    std::uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind(prefix, 0) != 0) continue;
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
        }
    }
    return total;
}

double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
    double core_share = 0.0;  // the editor's threads (its worker and the pool) per second
    double worker_share = 0.0;  // its worker thread alone
    double frames_per_second = 0.0;
    double bytes_per_frame = 0.0;
    double audio_share = 0.0;  // the audio thread's, for comparison
    double worker_wakes = 0.0;  // its worker's waits per second
};

// Runs the host's loop for `seconds` while the audio thread plays `input`.
Figures measure(host::PluginInstance& instance, host::HostFrame& frame, Input input, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    std::atomic<double> audio_measured{0.0};
    if (input != Input::Stopped) {
        instance.set_input(input == Input::Plucked ? std::function<float(std::uint64_t)>(plucked)
                                                   : std::function<float(std::uint64_t)>([](std::uint64_t) { return 0.0f; }));
    }
    std::thread audio;
    if (input != Input::Stopped) {
        audio = std::thread([&] {
            const auto block = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(256.0 / 48000.0));
            Clock::time_point next = Clock::now();
            double window_start = 0.0;
            bool was_measuring = false;
            while (!stop.load()) {
                const bool now_measuring = measuring.load();
                if (now_measuring && !was_measuring) window_start = thread_seconds();
                if (!now_measuring && was_measuring) audio_measured.store(thread_seconds() - window_start);
                was_measuring = now_measuring;
                instance.process_block();
                next += block;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // The first two seconds let the figures of the case before run out and the host's
    // start or stop show.
    frame.run_for(2s);
    const std::uint64_t ticks0 = host::cpu_ticks_of_threads("tessarvolind-ed");
    const std::uint64_t wakes0 = switches_of_threads("tessarvolind-ed");
    const std::uint64_t frames0 = frames_sent.load(), bytes0 = put_bytes.load();
    measuring.store(true);
    const double process0 = process_seconds(), main0 = thread_seconds();
    const auto t0 = Clock::now();
    frame.run_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double process = process_seconds() - process0, main = thread_seconds() - main0;
    measuring.store(false);
    const std::uint64_t ticks = host::cpu_ticks_of_threads("tessarvolind-ed") - ticks0;
    const std::uint64_t wakes = switches_of_threads("tessarvolind-ed") - wakes0;
    const std::uint64_t frames = frames_sent.load() - frames0, bytes = put_bytes.load() - bytes0;
    // The audio thread notes its window at its next block.
    std::this_thread::sleep_for(20ms);
    stop.store(true);
    if (audio.joinable()) audio.join();
    Figures f;
    // Everything but the host's own threads: its interface thread (this one) and its audio.
    f.core_share = std::max(process - main - audio_measured.load(), 0.0) / elapsed;
    f.worker_share = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
    f.frames_per_second = static_cast<double>(frames) / elapsed;
    f.bytes_per_frame = frames > 0 ? static_cast<double>(bytes) / static_cast<double>(frames) : 0.0;
    f.audio_share = audio_measured.load() / elapsed;
    f.worker_wakes = static_cast<double>(wakes) / elapsed;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "editor_idle_figures: no DISPLAY; run it under an X server\n");
        return 2;
    }
    // Nothing of the bench may touch the player's own settings or rigs.
    const auto home = std::filesystem::temp_directory_path() / ("tv-idle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("TESSARVOLIND_DATA_HOME", home.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);

    std::string error;
    auto module = host::BundleModule::load(TV_BUILT_BUNDLE, error);
    if (!module) {
        std::fprintf(stderr, "editor_idle_figures: %s\n", error.c_str());
        return 2;
    }
    {
        host::EditLog log;
        host::HostFrame frame;
        auto instance = host::PluginInstance::create(*module->factory(), log);
        vst3::IPlugView* view = instance ? instance->create_view() : nullptr;
        HostWindow parent(1180, 760);
        if (view == nullptr || !parent.ok() || !instance->start_processing(256)) {
            std::fprintf(stderr, "editor_idle_figures: no editor\n");
            return 2;
        }
        view->setFrame(&frame);
        const auto window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.window()));
        if (view->attached(window, "X11EmbedWindowID") != vst3::kResultOk) {
            std::fprintf(stderr, "editor_idle_figures: the editor did not attach\n");
            return 2;
        }
        // The first frames measure the layout and bake the fonts.
        frame.run_until([&] { return frames_sent.load() > 0; }, 30s);
        frame.run_for(3s);

        std::printf("%-28s %10s %10s %10s %14s %10s %10s\n", "case", "core %", "worker %", "frames/s", "bytes/frame",
                    "audio %", "wakes/s");
        const auto row = [](const char* name, const Figures& f) {
            std::printf("%-28s %10.2f %10.2f %10.2f %14.0f %10.2f %10.1f\n", name, 100.0 * f.core_share,
                        100.0 * f.worker_share, f.frames_per_second, f.bytes_per_frame, 100.0 * f.audio_share,
                        f.worker_wakes);
            std::fflush(stdout);
        };
        row("silent input", measure(*instance, frame, Input::Silent, seconds));
        row("plucked riff", measure(*instance, frame, Input::Plucked, seconds));
        row("audio stopped", measure(*instance, frame, Input::Stopped, seconds));
        parent.set_mapped(false);
        row("hidden, plucked riff", measure(*instance, frame, Input::Plucked, seconds));
        parent.set_mapped(true);
        row("shown again, plucked riff", measure(*instance, frame, Input::Plucked, seconds));

        view->removed();
        view->setFrame(nullptr);
        view->release();
        instance.reset();
    }
    module->unload();
    std::filesystem::remove_all(home);
    return 0;
}

// How long the desktop program takes from its start to its first drawn window, measured
// as the end-to-end test sees it: the window found by its class, then the title bar's
// pixel at (600, 22) no longer black. Also how long the window was mapped but still
// black. Needs an X display (bench/desktop/first_frame.sh starts an Xvfb for it) and
// runs the program with software OpenGL and an empty data home.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Window find_program_window(Display* display, Window window, int depth) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        const bool ours = hint.res_class != nullptr && std::strstr(hint.res_class, "tessarvolind") != nullptr;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (ours) return window;
    }
    if (depth >= 2) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = find_program_window(display, children[i], depth + 1);
    if (children != nullptr) XFree(children);
    return found;
}

struct Start {
    double mapped_ms = -1.0;
    double drawn_ms = -1.0;
};

Start start_once(Display* display, const std::filesystem::path& home) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TESSARVOLIND_DATA_HOME=", 23) != 0 && std::strncmp(*e, "LIBGL_ALWAYS_SOFTWARE=", 22) != 0)
            env_text.emplace_back(*e);
    }
    env_text.push_back("TESSARVOLIND_DATA_HOME=" + home.string());
    env_text.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = TV_DESKTOP_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const Clock::time_point started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    Start result;
    if (spawned != 0) return result;
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
    Window window = 0;
    while (ms() < 30000.0 && result.drawn_ms < 0.0) {
        if (window == 0) window = find_program_window(display, DefaultRootWindow(display), 0);
        XWindowAttributes attributes{};
        if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
            if (result.mapped_ms < 0.0) result.mapped_ms = ms();
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            if (XImage* image = XGetImage(display, DefaultRootWindow(display), x + 600, y + 22, 1, 1, AllPlanes, ZPixmap)) {
                const unsigned long pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                if ((pixel & 0xFFFFFF) != 0) result.drawn_ms = ms();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

void desktop_first_frame(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display (run bench/desktop/first_frame.sh)");
        return;
    }
    const auto home = std::filesystem::temp_directory_path() / ("tv-first-frame-bench-" + std::to_string(getpid()));
    double mapped = 0.0, black = 0.0, drawn = 0.0;
    for (auto _ : state) {
        const Start s = start_once(display, home);
        if (s.drawn_ms < 0.0) {
            state.SkipWithError("the window was not drawn within 30 s");
            break;
        }
        state.SetIterationTime(s.drawn_ms / 1000.0);
        mapped += s.mapped_ms;
        drawn += s.drawn_ms;
        black += s.drawn_ms - s.mapped_ms;
    }
    std::filesystem::remove_all(home);
    XCloseDisplay(display);
    state.counters["first_drawn_ms"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
    state.counters["mapped_ms"] = benchmark::Counter(mapped, benchmark::Counter::kAvgIterations);
    state.counters["black_ms"] = benchmark::Counter(black, benchmark::Counter::kAvgIterations);
}
BENCHMARK(desktop_first_frame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

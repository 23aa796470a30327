// How long the desktop program takes from its start to its first drawn window, measured
// as the end-to-end test sees it: the window found by its class, then the title bar's
// pixel at (600, 22) no longer black, and then as it settles (a window filled with its
// background before its frame arrives is not drawn yet). Also how long the window was
// mapped but still black, and how long it showed only its background. Minimum, median
// and maximum over the runs. Needs an X display (bench/desktop/first_frame.sh starts an
// Xvfb for it) and runs the program with software OpenGL and an empty data home.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Windows come and go while the tree is walked (SDL's own helper windows among them): a
// request about one already gone fails, and the walk goes on.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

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
    double lit_ms = -1.0;   // the pixel no longer black
    double black_ms = 0.0;  // from the mapping to the last time the pixel was read black
    double drawn_ms = -1.0;  // the pixel as it settles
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
    // The pixel's values as they change; watched for a while after it is first lit, so a
    // background shown before the frame is told from the frame.
    std::vector<std::pair<double, unsigned long>> seen;
    Window window = 0;
    while (ms() < 30000.0 && (result.lit_ms < 0.0 || ms() < result.lit_ms + 1000.0)) {
        if (window == 0) window = find_program_window(display, DefaultRootWindow(display), 0);
        XWindowAttributes attributes{};
        if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
            if (result.mapped_ms < 0.0) result.mapped_ms = ms();
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            if (XImage* image = XGetImage(display, DefaultRootWindow(display), x + 600, y + 22, 1, 1, AllPlanes, ZPixmap)) {
                const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
                if (seen.empty() || seen.back().second != pixel) seen.emplace_back(ms(), pixel);
                if (pixel != 0 && result.lit_ms < 0.0) result.lit_ms = ms();
                // Read black, not merely unread: a loaded machine wakes this loop late.
                if (pixel == 0) result.black_ms = ms() - result.mapped_ms;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (result.lit_ms >= 0.0 && !seen.empty()) {
        const unsigned long settled = seen.back().second;
        for (const auto& [at, pixel] : seen) {
            if (pixel == settled) {
                result.drawn_ms = at;
                break;
            }
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

// The figures of the runs: minimum, median and maximum.
void spread(benchmark::State& state, const std::string& name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = values[values.size() / 2];
    state.counters[name + "_max"] = values.back();
}

void desktop_first_frame(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display (run bench/desktop/first_frame.sh)");
        return;
    }
    XSetErrorHandler(ignore_x_error);
    const auto home = std::filesystem::temp_directory_path() / ("tv-first-frame-bench-" + std::to_string(getpid()));
    std::vector<double> drawn, mapped, black, background;
    for (auto _ : state) {
        const Start s = start_once(display, home);
        if (s.drawn_ms < 0.0) {
            state.SkipWithError("the window was not drawn within 30 s");
            break;
        }
        state.SetIterationTime(s.drawn_ms / 1000.0);
        drawn.push_back(s.drawn_ms);
        mapped.push_back(s.mapped_ms);
        black.push_back(s.black_ms);
        background.push_back(s.drawn_ms - s.lit_ms);
    }
    std::filesystem::remove_all(home);
    XCloseDisplay(display);
    spread(state, "first_drawn_ms", drawn);
    spread(state, "mapped_ms", mapped);
    // How long the mapped window stayed black, and how long it showed only its background.
    spread(state, "black_ms", black);
    spread(state, "background_ms", background);
}
BENCHMARK(desktop_first_frame)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

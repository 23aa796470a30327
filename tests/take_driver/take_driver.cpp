// Records one take into the folder given as its argument, fed in real time with a tone as
// the renderer would feed it, until it is killed. Prints the take's path once started.
#include "audio/session/recorder.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: take_driver RECORDINGS_FOLDER\n");
        return 2;
    }
    constexpr std::uint32_t rate = 48000;
    constexpr std::size_t block = 480;
    tv::audio::Recorder recorder;
    auto started = recorder.start(rate, argv[1]);
    if (!started || !started->has_value()) {
        std::fprintf(stderr, "take_driver: %s\n", started ? "no take started" : started.error().c_str());
        return 1;
    }
    std::printf("%s\n", (*started)->c_str());
    std::fflush(stdout);

    std::vector<float> left(block), right(block);
    std::uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        for (std::size_t i = 0; i < block; ++i, ++frame) {
            left[i] = 0.25f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(frame) / rate);
            right[i] = -left[i];
        }
        recorder.feed().push_frames(left, right);
        next += std::chrono::microseconds(1'000'000 * block / rate);
        std::this_thread::sleep_until(next);
    }
}

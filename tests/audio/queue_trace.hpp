#pragma once

// Follows where a live session's delay sits while a test runs: the samples
// waiting in the capture ring, the frames the input device holds unread and
// the frames the output device holds unheard, read every 10 ms.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/session/audio_session.hpp"

namespace tv::audio::testing {

struct QueueSample {
    std::chrono::steady_clock::time_point at;
    long waiting = 0;   // capture ring
    long in_queue = 0;  // input device, -1 unknown
    long out_queue = 0; // output device, -1 unknown
    unsigned long long skipped = 0, starved = 0;
};

// The medians of one stretch of a trace.
struct QueueFigures {
    long waiting = 0, in_queue = 0, out_queue = 0;
    int samples = 0;
    long sum() const { return waiting + std::max(in_queue, 0L) + std::max(out_queue, 0L); }
};

class QueueTrace {
public:
    explicit QueueTrace(const AudioSession& session)
        : session_(session), thread_([this] {
              samples_.reserve(8192);
              while (!stop_.load() && samples_.size() < samples_.capacity()) {
                  samples_.push_back({std::chrono::steady_clock::now(), long(session_.input_waiting_frames()),
                                      long(session_.input_queued_frames()), long(session_.output_queued_frames()),
                                      static_cast<unsigned long long>(session_.input_skipped_frames()),
                                      static_cast<unsigned long long>(session_.input_starved_frames())});
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~QueueTrace() { finish(); }
    QueueTrace(const QueueTrace&) = delete;
    QueueTrace& operator=(const QueueTrace&) = delete;

    void finish() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

    // Medians over [from, to) relative to `origin` (call after finish()).
    QueueFigures median(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds from,
                        std::chrono::milliseconds to) const {
        std::vector<long> w, i, o;
        for (const auto& s : samples_) {
            if (s.at < origin + from || s.at >= origin + to) continue;
            w.push_back(s.waiting);
            i.push_back(s.in_queue);
            o.push_back(s.out_queue);
        }
        QueueFigures f;
        f.samples = int(w.size());
        if (w.empty()) return f;
        auto mid = [](std::vector<long>& v) {
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        f.waiting = mid(w);
        f.in_queue = mid(i);
        f.out_queue = mid(o);
        return f;
    }

    // The largest sum over [from, to).
    QueueFigures worst(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds from,
                       std::chrono::milliseconds to) const {
        QueueFigures f;
        for (const auto& s : samples_) {
            if (s.at < origin + from || s.at >= origin + to) continue;
            const QueueFigures one{s.waiting, s.in_queue, s.out_queue, 1};
            if (f.samples == 0 || one.sum() > f.sum()) f = one;
            ++f.samples;
        }
        return f;
    }

    // The least the output device held over [from, to), as published after
    // each write (-1: it could not say).
    long least_output(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds from,
                      std::chrono::milliseconds to) const {
        long least = -1;
        for (const auto& s : samples_) {
            if (s.at < origin + from || s.at >= origin + to || s.out_queue < 0) continue;
            least = least < 0 ? s.out_queue : std::min(least, s.out_queue);
        }
        return least;
    }

    // Quarter-second medians from `from` to `to`, one line per queue.
    std::string timeline(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds from,
                         std::chrono::milliseconds to) const {
        std::string ring = "  capture ring:", in = "  input device:", out = "  output device:";
        for (auto t = from; t < to; t += std::chrono::milliseconds(250)) {
            const QueueFigures f = median(origin, t, t + std::chrono::milliseconds(250));
            ring += " " + std::to_string(f.waiting);
            in += " " + std::to_string(f.in_queue);
            out += " " + std::to_string(f.out_queue);
        }
        return ring + "\n" + in + "\n" + out + "\n";
    }

    // Fifty-millisecond stretches: the ring's least and most, the output's
    // queue, and what was cut and played as silence.
    // With `changes_only`, only the stretches in which something was cut or played as silence.
    std::string detail(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds from,
                       std::chrono::milliseconds to, bool changes_only = false) const {
        std::string text;
        for (auto t = from; t < to; t += std::chrono::milliseconds(50)) {
            const QueueSample* first = nullptr;
            const QueueSample* last = nullptr;
            long least = 0, most = 0;
            for (const auto& s : samples_) {
                if (s.at < origin + t || s.at >= origin + t + std::chrono::milliseconds(50)) continue;
                least = first ? std::min(least, s.waiting) : s.waiting;
                most = first ? std::max(most, s.waiting) : s.waiting;
                if (!first) first = &s;
                last = &s;
            }
            if (!first) continue;
            if (changes_only && last->skipped == first->skipped && last->starved == first->starved) continue;
            char line[160];
            std::snprintf(line, sizeof line, "  %5lld ms ring %5ld..%5ld out %5ld cut %llu (+%llu) silence %llu (+%llu)\n",
                          static_cast<long long>(t.count()), least, most, last->out_queue, last->skipped,
                          last->skipped - first->skipped, last->starved, last->starved - first->starved);
            text += line;
        }
        return text;
    }

private:
    const AudioSession& session_;
    std::atomic<bool> stop_{false};
    std::vector<QueueSample> samples_;
    std::thread thread_;
};

inline std::string queue_text(const char* label, const QueueFigures& f) {
    char text[160];
    std::snprintf(text, sizeof text, "%s ring %ld + input %ld + output %ld = %ld frames", label, f.waiting, f.in_queue,
                  f.out_queue, f.sum());
    return text;
}

}  // namespace tv::audio::testing

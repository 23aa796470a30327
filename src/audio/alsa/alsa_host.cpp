#include "audio/alsa/alsa_host.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/alsa/thread_name.hpp"

// alsa-lib 1.2.8 declares this one outside its extern "C" block; bind the C
// symbol under a name of our own.
extern "C" snd_local_error_handler_t tv_snd_lib_error_set_local(snd_local_error_handler_t handler) __asm__(
    "snd_lib_error_set_local");

namespace tv::audio {

snd_local_error_handler_t set_local_alsa_error_handler(snd_local_error_handler_t handler) {
    return tv_snd_lib_error_set_local(handler);
}

AlsaSilence::AlsaSilence() : previous_(tv_snd_lib_error_set_local(&silent_alsa_error_handler)) {}
AlsaSilence::~AlsaSilence() { tv_snd_lib_error_set_local(previous_); }

void silent_alsa_error_handler(const char*, int, const char*, int, const char*, va_list) {}

namespace {

using namespace std::chrono_literals;

// Frames per period when the caller leaves the choice to us; ALSA's own
// choice is often its maximum, which means long latency.
constexpr snd_pcm_uframes_t kDefaultPeriodFrames = 512;
constexpr unsigned kDefaultPeriods = 4;
constexpr unsigned kFixedPeriods = 2;
// Capture latency is one period whatever the buffer holds, so a capture
// buffer keeps more periods as a cushion against a late stream thread.
constexpr unsigned kFixedCapturePeriods = 8;
constexpr unsigned kMaxListedChannels = 32;
// How long one poll may sleep before the stream thread looks at its flags.
constexpr int kPollTimeoutMs = 100;
// How long stopping a stream waits for its thread before leaving it behind.
constexpr auto kStopBudget = 2s;
// How long play() waits for the device to run before trusting it will.
constexpr auto kStartBudget = 1s;
constexpr int kStartPending = 1;

struct FormatPair {
    SampleFormat ours;
    snd_pcm_format_t alsa;
};

constexpr std::array<FormatPair, 8> kFormats{{
    {SampleFormat::I8, SND_PCM_FORMAT_S8},
    {SampleFormat::I16, SND_PCM_FORMAT_S16_LE},
    {SampleFormat::I32, SND_PCM_FORMAT_S32_LE},
    {SampleFormat::U8, SND_PCM_FORMAT_U8},
    {SampleFormat::U16, SND_PCM_FORMAT_U16_LE},
    {SampleFormat::U32, SND_PCM_FORMAT_U32_LE},
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT_LE},
    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64_LE},
}};

std::optional<snd_pcm_format_t> to_alsa(SampleFormat format) {
    for (const auto& f : kFormats) {
        if (f.ours == format) return f.alsa;
    }
    return std::nullopt;
}

std::string alsa_text(const char* what, int error) { return std::string(what) + ": " + snd_strerror(error); }

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

HwParams new_hw_params() {
    snd_pcm_hw_params_t* p = nullptr;
    snd_pcm_hw_params_malloc(&p);
    return HwParams(p);
}

Result<PcmHandle, std::string> open_pcm(const std::string& name, snd_pcm_stream_t direction) {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), direction, SND_PCM_NONBLOCK);
    if (rc < 0) return unexpected(alsa_text(("could not open " + name).c_str(), rc));
    return PcmHandle(pcm);
}

Result<std::vector<SupportedConfigRange>, std::string> probe_ranges(const std::string& name,
                                                                   snd_pcm_stream_t direction) {
    AlsaSilence silence;
    auto pcm = open_pcm(name, direction);
    if (!pcm) return unexpected(std::move(pcm).error());
    HwParams all = new_hw_params();
    HwParams one = new_hw_params();
    if (!all || !one) return unexpected(std::string("out of memory"));
    int rc = snd_pcm_hw_params_any(pcm->get(), all.get());
    if (rc < 0) return unexpected(alsa_text("could not read the hardware parameters", rc));
    snd_pcm_hw_params_set_access(pcm->get(), all.get(), SND_PCM_ACCESS_RW_INTERLEAVED);

    std::vector<SupportedConfigRange> ranges;
    for (const auto& f : kFormats) {
        if (snd_pcm_hw_params_test_format(pcm->get(), all.get(), f.alsa) < 0) continue;
        unsigned min_channels = 0, max_channels = 0;
        snd_pcm_hw_params_copy(one.get(), all.get());
        if (snd_pcm_hw_params_set_format(pcm->get(), one.get(), f.alsa) < 0) continue;
        if (snd_pcm_hw_params_get_channels_min(one.get(), &min_channels) < 0) continue;
        if (snd_pcm_hw_params_get_channels_max(one.get(), &max_channels) < 0) continue;
        max_channels = std::min(max_channels, std::max(min_channels, kMaxListedChannels));
        for (unsigned ch = std::max(min_channels, 1u); ch <= max_channels; ++ch) {
            snd_pcm_hw_params_copy(one.get(), all.get());
            if (snd_pcm_hw_params_set_format(pcm->get(), one.get(), f.alsa) < 0) continue;
            if (snd_pcm_hw_params_set_channels(pcm->get(), one.get(), ch) < 0) continue;
            unsigned min_rate = 0, max_rate = 0;
            int dir = 0;
            if (snd_pcm_hw_params_get_rate_min(one.get(), &min_rate, &dir) < 0) continue;
            if (snd_pcm_hw_params_get_rate_max(one.get(), &max_rate, &dir) < 0) continue;
            SupportedConfigRange range;
            range.channels = static_cast<std::uint16_t>(ch);
            range.min_rate = min_rate;
            range.max_rate = max_rate;
            range.format = f.ours;
            snd_pcm_uframes_t min_period = 0, max_period = 0;
            if (snd_pcm_hw_params_get_period_size_min(one.get(), &min_period, &dir) >= 0 &&
                snd_pcm_hw_params_get_period_size_max(one.get(), &max_period, &dir) >= 0) {
                auto cap = [](snd_pcm_uframes_t v) {
                    return static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(v, UINT32_MAX));
                };
                range.buffer_size = BufferSizeRange{cap(min_period), cap(max_period)};
            }
            ranges.push_back(range);
        }
    }
    return ranges;
}

struct PcmLayout {
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
};

// Hardware and software parameters of a freshly opened PCM, which is left prepared.
Result<PcmLayout, std::string> configure_pcm(snd_pcm_t* pcm, snd_pcm_stream_t direction, unsigned channels,
                                             unsigned rate, snd_pcm_format_t alsa_format, SampleFormat format,
                                             std::optional<std::uint32_t> buffer_frames) {
    HwParams hw = new_hw_params();
    if (!hw) return unexpected(std::string("out of memory"));
    int rc = snd_pcm_hw_params_any(pcm, hw.get());
    if (rc < 0) return unexpected(alsa_text("could not read the hardware parameters", rc));
    if ((rc = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return unexpected(alsa_text("interleaved access refused", rc));
    if ((rc = snd_pcm_hw_params_set_format(pcm, hw.get(), alsa_format)) < 0)
        return unexpected(alsa_text((std::string("sample format ") + sample_format_name(format) + " refused").c_str(), rc));
    if ((rc = snd_pcm_hw_params_set_channels(pcm, hw.get(), channels)) < 0)
        return unexpected(alsa_text((std::to_string(channels) + " channels refused").c_str(), rc));
    if ((rc = snd_pcm_hw_params_set_rate(pcm, hw.get(), rate, 0)) < 0)
        return unexpected(alsa_text((std::to_string(rate) + " Hz refused").c_str(), rc));

    const bool fixed = buffer_frames.has_value();
    snd_pcm_uframes_t period = fixed ? std::max<snd_pcm_uframes_t>(*buffer_frames, 1) : kDefaultPeriodFrames;
    int dir = 0;
    if ((rc = snd_pcm_hw_params_set_period_size_near(pcm, hw.get(), &period, &dir)) < 0)
        return unexpected(alsa_text((std::to_string(period) + "-frame periods refused").c_str(), rc));
    const unsigned fixed_periods = direction == SND_PCM_STREAM_CAPTURE ? kFixedCapturePeriods : kFixedPeriods;
    snd_pcm_uframes_t buffer = period * (fixed ? fixed_periods : kDefaultPeriods);
    if ((rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.get(), &buffer)) < 0)
        return unexpected(alsa_text("buffer size refused", rc));
    if ((rc = snd_pcm_hw_params(pcm, hw.get())) < 0) return unexpected(alsa_text("hardware parameters refused", rc));
    snd_pcm_hw_params_get_period_size(hw.get(), &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer);
    if (period == 0) return unexpected(std::string("the device chose an empty period"));

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // Playback starts once the buffer is full, so the first period has company.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, direction == SND_PCM_STREAM_PLAYBACK ? buffer : 1);
    if ((rc = snd_pcm_sw_params(pcm, sw)) < 0) return unexpected(alsa_text("software parameters refused", rc));
    if ((rc = snd_pcm_prepare(pcm)) < 0) return unexpected(alsa_text("could not prepare the stream", rc));

    return PcmLayout{period, buffer};
}

// State shared by a stream object and its thread. The thread holds its own
// reference, so a thread left behind by a stop that ran out of time still
// finds everything it touches alive.
struct StreamCore {
    PcmHandle pcm;
    std::string name;
    snd_pcm_stream_t direction = SND_PCM_STREAM_PLAYBACK;
    SampleFormat format = SampleFormat::F32;
    unsigned channels = 2;
    unsigned sample_rate = 48000;
    std::optional<std::uint32_t> requested_frames;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer_frames = 0;
    // The playback handle an underrun left, kept open until its replacement runs.
    PcmHandle retired;
    bool reopen_refused = false;  // not a sound server's PCM, or it would not reopen alike
    bool draining = false;  // capture: the last read was of a wake-up, so read the rest too
    std::vector<unsigned char> buffer;
    std::vector<pollfd> fds;  // the PCM's descriptors, then the wake-up eventfd
    int wake_fd = -1;
    DataCallback data;
    ErrorCallback error;

    std::atomic<bool> stop{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> in_callback{false};
    std::shared_ptr<std::atomic<std::uint64_t>> xruns = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> queued = std::make_shared<std::atomic<std::int64_t>>(-1);
    // kStartPending until the device runs (0) or the first transfer fails (its error code).
    std::atomic<int> start_result{kStartPending};
    std::mutex exit_mutex;
    std::condition_variable exit_cv;
    bool exited = false;

    ~StreamCore() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void wake() {
        std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }

    void drain_wake() {
        std::uint64_t value = 0;
        (void)!::read(wake_fd, &value, sizeof value);
    }

    // Sleeps until the PCM or the wake-up descriptor is ready, or the poll
    // time-out passes.
    void wait(bool with_pcm) {
        pollfd* first = with_pcm ? fds.data() : &fds.back();
        nfds_t count = with_pcm ? fds.size() : 1;
        int rc = ::poll(first, count, kPollTimeoutMs);
        if (rc > 0 && fds.back().revents != 0) drain_wake();
        if (rc > 0 && with_pcm) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm.get(), fds.data(), fds.size() - 1, &revents);
        }
    }

    // Reads the PCM's poll descriptors into fds, the wake-up descriptor last.
    int read_descriptors(snd_pcm_t* p) {
        int count = snd_pcm_poll_descriptors_count(p);
        if (count < 0) return count;
        fds.assign(static_cast<std::size_t>(count) + 1, pollfd{});
        int rc = snd_pcm_poll_descriptors(p, fds.data(), static_cast<unsigned>(count));
        fds.back() = pollfd{wake_fd, POLLIN, 0};
        return rc < 0 ? rc : 0;
    }

    // Replaces an underrun playback handle by a new one on the same device,
    // while the old one stays open. Preparing the old handle instead makes a
    // sound server's plugin drop its stream for a moment, and a server that
    // meanwhile runs the sink at a longer latency keeps the restart silent for
    // 50 ms and more; the new handle is heard again a few milliseconds on.
    bool reopen_playback() {
        AlsaSilence silence;
        auto opened = open_pcm(name, SND_PCM_STREAM_PLAYBACK);
        if (!opened) return false;
        auto alsa_format = to_alsa(format);
        if (!alsa_format) return false;
        auto layout = configure_pcm(opened->get(), SND_PCM_STREAM_PLAYBACK, channels, sample_rate, *alsa_format, format,
                                    requested_frames);
        if (!layout || layout->period != period || layout->buffer != buffer_frames) return false;
        if (read_descriptors(opened->get()) < 0) {
            (void)read_descriptors(pcm.get());
            return false;
        }
        retired = std::move(pcm);
        pcm = std::move(*opened);
        return true;
    }

    // Xruns and suspends are ours to mend; anything else is the caller's.
    bool recover(int rc) {
        if (rc == -EPIPE) {
            xruns->fetch_add(1, std::memory_order_relaxed);
            if (direction == SND_PCM_STREAM_PLAYBACK && !reopen_refused) {
                if (reopen_playback()) return true;
                reopen_refused = true;
            }
            if (snd_pcm_prepare(pcm.get()) < 0) return false;
            if (direction == SND_PCM_STREAM_CAPTURE) snd_pcm_start(pcm.get());
            return true;
        }
        if (rc == -ESTRPIPE) {
            xruns->fetch_add(1, std::memory_order_relaxed);
            for (int tries = 0; tries < 50 && !stop.load(); ++tries) {
                int r = snd_pcm_resume(pcm.get());
                if (r == 0) return true;
                if (r != -EAGAIN) break;
                std::this_thread::sleep_for(20ms);
            }
            if (snd_pcm_prepare(pcm.get()) < 0) return false;
            if (direction == SND_PCM_STREAM_CAPTURE) snd_pcm_start(pcm.get());
            return true;
        }
        return false;
    }

    void report(int rc) {
        int e = rc < 0 ? -rc : rc;
        StreamError err;
        err.error_number = e;
        err.kind = (e == ENODEV || e == ENXIO || e == ENOTCONN || e == ECONNRESET || e == ESHUTDOWN)
                       ? StreamError::Kind::DeviceGone
                       : StreamError::Kind::Other;
        if (error) error(err);
    }

    // False when the stream is being stopped and the callback must not run.
    bool run_callback(snd_pcm_uframes_t frames) {
        in_callback.store(true);
        if (stop.load()) {
            in_callback.store(false);
            return false;
        }
        data(SampleBuffer{buffer.data(), frames * channels, format});
        in_callback.store(false);
        return true;
    }

    void publish_queued() {
        snd_pcm_sframes_t delay = 0;
        queued->store(snd_pcm_delay(pcm.get(), &delay) == 0 ? std::int64_t(delay) : -1, std::memory_order_relaxed);
    }

    // Moves one period (capture: at most one, or the rest of a wake-up's
    // input); returns an unrecovered error code, or 0.
    int transfer() {
        snd_pcm_t* p = pcm.get();
        snd_pcm_sframes_t avail = snd_pcm_avail_update(p);
        if (avail < 0) return recover(int(avail)) ? 0 : int(avail);
        const bool capture = direction == SND_PCM_STREAM_CAPTURE;
        if (capture && snd_pcm_state(p) == SND_PCM_STATE_PREPARED) snd_pcm_start(p);
        // Capture reads what a wake-up found down to the last frame: input left
        // unread in the device waits there for the next wake-up, delay that
        // nothing downstream sees or can cut (and whose size is whatever the
        // last burst left over, so it changes with every stall).
        if (static_cast<snd_pcm_uframes_t>(avail) < period && !(capture && draining && avail > 0)) {
            draining = false;
            wait(true);
            return 0;
        }
        if (!capture) {
            if (!run_callback(period)) return 0;
            snd_pcm_uframes_t done = 0;
            const std::size_t frame_bytes = channels * sample_bytes(format);
            while (done < period && !stop.load()) {
                snd_pcm_sframes_t n = snd_pcm_writei(p, buffer.data() + done * frame_bytes, period - done);
                if (n == -EAGAIN) {
                    wait(true);
                    continue;
                }
                if (n < 0) return recover(int(n)) ? 0 : int(n);
                done += static_cast<snd_pcm_uframes_t>(n);
            }
            publish_queued();
            if (retired && snd_pcm_state(p) == SND_PCM_STATE_RUNNING) retired.reset();
        } else {
            const auto want = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), period);
            snd_pcm_sframes_t n = snd_pcm_readi(p, buffer.data(), want);
            if (n == -EAGAIN || n == 0) {
                draining = false;
                wait(true);
                return 0;
            }
            if (n < 0) return recover(int(n)) ? 0 : int(n);
            // A short read is passed on as it is (silence in its place would
            // be heard as delay from then on), and ends the wake-up's reads.
            draining = static_cast<snd_pcm_uframes_t>(n) == period;
            publish_queued();
            run_callback(static_cast<snd_pcm_uframes_t>(n));
        }
        return 0;
    }

    void fill_silence(unsigned char* at, std::size_t samples) {
        if (auto f = to_alsa(format)) snd_pcm_format_set_silence(*f, at, static_cast<unsigned>(samples));
    }

    void run() {
        set_current_thread_name(direction == SND_PCM_STREAM_PLAYBACK ? "tv alsa output" : "tv alsa input");
        bool failed = false;
        bool running = false;
        while (!stop.load()) {
            if (failed || !playing.load()) {
                if (running) {
                    retired.reset();
                    snd_pcm_drop(pcm.get());
                    snd_pcm_prepare(pcm.get());
                    running = false;
                }
                wait(false);
                continue;
            }
            running = true;
            if (int rc = transfer(); rc < 0) {
                failed = true;
                int pending = kStartPending;
                start_result.compare_exchange_strong(pending, rc);
                report(rc);
            } else if (start_result.load(std::memory_order_relaxed) == kStartPending &&
                       snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING) {
                start_result.store(0);
            }
        }
        snd_pcm_drop(pcm.get());
        pcm.reset();
        retired.reset();
        std::lock_guard lock(exit_mutex);
        exited = true;
        exit_cv.notify_all();
    }
};

class AlsaStream final : public Stream {
public:
    AlsaStream(std::shared_ptr<StreamCore> core, std::thread thread) : core_(std::move(core)), thread_(std::move(thread)) {}

    ~AlsaStream() override {
        core_->stop.store(true);
        core_->wake();
        bool exited = false;
        {
            std::unique_lock lock(core_->exit_mutex);
            exited = core_->exit_cv.wait_for(lock, kStopBudget, [&] { return core_->exited; });
        }
        if (exited) {
            thread_.join();
        } else {
            // A stalled device holds the thread inside ALSA. It owns its state
            // and sees the stop flag before any further callback; a callback
            // already under way is waited for, since what it touches is freed
            // once the stream is gone.
            while (core_->in_callback.load()) std::this_thread::sleep_for(1ms);
            thread_.detach();
        }
    }

    Result<void, std::string> play() override {
        core_->playing.store(true);
        core_->wake();
        // Playback starts once its buffer is full, capture at once: either way
        // the first transfers tell whether the device really runs.
        const auto until = std::chrono::steady_clock::now() + kStartBudget;
        int result = core_->start_result.load();
        while (result == kStartPending && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            result = core_->start_result.load();
        }
        if (result < 0) return unexpected(alsa_text("the device did not start", result));
        return {};
    }

    Result<void, std::string> pause() override {
        core_->playing.store(false);
        core_->wake();
        return {};
    }

    std::uint64_t xrun_count() const override { return core_->xruns->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<StreamCore> core_;
    std::thread thread_;
};

Result<std::unique_ptr<Stream>, std::string> build_stream(const std::string& name, snd_pcm_stream_t direction,
                                                         const StreamConfig& config, SampleFormat format,
                                                         DataCallback data, ErrorCallback error) {
    auto alsa_format = to_alsa(format);
    if (!alsa_format) return unexpected(std::string("sample format ") + sample_format_name(format) + " is not supported");
    if (config.channels == 0) return unexpected(std::string("a stream needs at least one channel"));
    // The failure comes back as text; ALSA's own lines stay off stderr.
    AlsaSilence silence;
    auto opened = open_pcm(name, direction);
    if (!opened) return unexpected(std::move(opened).error());

    auto core = std::make_shared<StreamCore>();
    core->pcm = std::move(*opened);
    core->name = name;
    core->direction = direction;
    core->sample_rate = config.sample_rate;
    core->requested_frames = config.buffer_frames;
    core->format = format;
    core->channels = config.channels;
    core->data = std::move(data);
    core->error = std::move(error);
    if (config.xruns) core->xruns = config.xruns;
    if (config.queued_frames) core->queued = config.queued_frames;
    snd_pcm_t* pcm = core->pcm.get();
    // Only a sound server's plugin takes a second handle kindly: a device
    // takes one handle at a time, and a file PCM would start its file again.
    core->reopen_refused = snd_pcm_type(pcm) != SND_PCM_TYPE_IOPLUG;

    auto configured = configure_pcm(pcm, direction, config.channels, config.sample_rate, *alsa_format, format,
                                    config.buffer_frames);
    if (!configured) return unexpected(std::move(configured).error());
    const snd_pcm_uframes_t period = configured->period;
    core->period = period;
    core->buffer_frames = configured->buffer;
    core->buffer.assign(period * config.channels * sample_bytes(format), 0);
    core->fill_silence(core->buffer.data(), period * config.channels);
    core->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wake_fd < 0) return unexpected(std::string("could not create a wake-up descriptor: ") + std::strerror(errno));
    if (int rc = core->read_descriptors(pcm); rc < 0) return unexpected(alsa_text("could not read the poll descriptors", rc));

    std::thread thread;
    try {
        thread = std::thread([core] { core->run(); });
    } catch (const std::system_error& e) {
        return unexpected(std::string("could not start the stream thread: ") + e.what());
    }
    return std::unique_ptr<Stream>(new AlsaStream(std::move(core), std::move(thread)));
}

class AlsaDevice final : public Device {
public:
    AlsaDevice(std::string name, bool output, bool input) : name_(std::move(name)), output_(output), input_(input) {}

    std::optional<std::string> name() const override { return name_; }

    Result<SupportedStreamConfig, std::string> default_output_config() const override {
        return default_config(SND_PCM_STREAM_PLAYBACK);
    }
    Result<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override {
        if (!output_) return std::vector<SupportedConfigRange>{};
        return probe_ranges(name_, SND_PCM_STREAM_PLAYBACK);
    }
    Result<SupportedStreamConfig, std::string> default_input_config() const override {
        return default_config(SND_PCM_STREAM_CAPTURE);
    }
    Result<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override {
        if (!input_) return std::vector<SupportedConfigRange>{};
        return probe_ranges(name_, SND_PCM_STREAM_CAPTURE);
    }

    Result<std::unique_ptr<Stream>, std::string> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                                     DataCallback data, ErrorCallback error) override {
        return build_stream(name_, SND_PCM_STREAM_PLAYBACK, config, format, std::move(data), std::move(error));
    }
    Result<std::unique_ptr<Stream>, std::string> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                    DataCallback data, ErrorCallback error) override {
        return build_stream(name_, SND_PCM_STREAM_CAPTURE, config, format, std::move(data), std::move(error));
    }

private:
    Result<SupportedStreamConfig, std::string> default_config(snd_pcm_stream_t direction) const {
        auto ranges = probe_ranges(name_, direction);
        if (!ranges) return unexpected(std::move(ranges).error());
        auto picked = pick_default_config(*ranges);
        if (!picked) return unexpected("device " + name_ + " offers no usable configuration");
        return *picked;
    }

    std::string name_;
    bool output_;
    bool input_;
};

struct HintList {
    void** hints = nullptr;
    ~HintList() {
        if (hints != nullptr) snd_device_name_free_hint(hints);
    }
};

std::string take_hint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr) return {};
    std::string text(value);
    std::free(value);
    return text;
}

class AlsaHost final : public StreamHost {
public:
    Result<DeviceList, std::string> devices() override {
        AlsaSilence silence;
        HintList list;
        int rc = snd_device_name_hint(-1, "pcm", &list.hints);
        if (rc < 0) return unexpected(std::string("A backend-specific error has occurred: ") + snd_strerror(rc));
        DeviceList out;
        for (void** h = list.hints; *h != nullptr; ++h) {
            std::string name = take_hint(*h, "NAME");
            if (name.empty()) continue;
            std::string io = take_hint(*h, "IOID");
            out.push_back(std::make_unique<AlsaDevice>(name, io != "Input", io != "Output"));
        }
        return out;
    }

    Result<DeviceList, std::string> output_devices() override { return filtered(true); }
    Result<DeviceList, std::string> input_devices() override { return filtered(false); }

    std::unique_ptr<Device> default_output_device() override {
        return std::make_unique<AlsaDevice>("default", true, true);
    }
    std::unique_ptr<Device> default_input_device() override {
        return std::make_unique<AlsaDevice>("default", true, true);
    }

private:
    Result<DeviceList, std::string> filtered(bool output) {
        auto all = devices();
        if (!all) return all;
        DeviceList kept;
        for (auto& d : *all) {
            auto ranges = output ? d->supported_output_configs() : d->supported_input_configs();
            if (ranges && !ranges->empty()) kept.push_back(std::move(d));
        }
        return kept;
    }
};

}  // namespace

StreamHost& alsa_host() {
    static AlsaHost host;
    return host;
}

std::unique_ptr<Device> alsa_device(std::string pcm_name) {
    return std::make_unique<AlsaDevice>(std::move(pcm_name), true, true);
}

}  // namespace tv::audio

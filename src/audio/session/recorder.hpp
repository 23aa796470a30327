#pragma once

#include "audio/session/spsc_ring.hpp"
#include "common/result.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace tv::audio {

// The outcome of one take, posted by the recorder thread when it ends.
struct RecorderReport {
    enum class Kind : std::uint8_t { Saved, Failed };
    Kind kind = Kind::Saved;
    std::string text;  // Saved: the take's path; Failed: the message
    // Frames the renderer could not queue because the recorder fell behind.
    std::uint64_t dropped_frames = 0;

    static RecorderReport saved(std::string path, std::uint64_t dropped) { return {Kind::Saved, std::move(path), dropped}; }
    static RecorderReport failed(std::string message, std::uint64_t dropped) {
        return {Kind::Failed, std::move(message), dropped};
    }
};

// The status line for a report: "Saved WAV take: " and the file name, plus how
// many frames were lost when the recorder fell behind; a failure's message.
std::string recorder_status_text(const RecorderReport& report);

// State the window thread, the renderer and the recorder thread share.
struct RecorderShared {
    static constexpr std::size_t kRingSamples = 262144;

    std::atomic<bool> armed{false};                     // set by start, cleared by stop and by the thread
    SpscRing<float> ring{kRingSamples};                 // renderer pushes, recorder thread pops
    std::atomic<std::uint64_t> frames{0};               // written by the recorder thread
    std::atomic<std::uint64_t> dropped_frames{0};       // counted by the renderer, reset by start
    std::mutex report_mutex;                            // the only lock of the recorder
    std::optional<RecorderReport> report;
};

// The renderer's end: the armed flag it reads, the ring it fills and the count
// of frames the ring refused. Never locks or allocates.
class RecorderFeed {
public:
    RecorderFeed() = default;
    explicit RecorderFeed(std::shared_ptr<RecorderShared> shared) : shared_(std::move(shared)) {}

    bool connected() const { return shared_ != nullptr; }
    bool armed() const { return shared_ && shared_->armed.load(std::memory_order_acquire); }
    // Queues interleaved left, right frames in pushes of at most 256 samples;
    // what the ring refuses is counted as dropped. Returns the samples queued.
    std::size_t push_frames(std::span<const float> left, std::span<const float> right);

private:
    std::shared_ptr<RecorderShared> shared_;
};

// Buffered writer over a file descriptor that it owns; reports errno values.
class TakeWriter {
public:
    static constexpr std::size_t kBufferBytes = 8192;

    explicit TakeWriter(int fd) : fd_(fd) {}
    ~TakeWriter();
    TakeWriter(const TakeWriter&) = delete;
    TakeWriter& operator=(const TakeWriter&) = delete;

    // 0 on success, else the errno of the failed system call.
    int write(std::span<const std::uint8_t> bytes);
    int flush();
    int seek_start();
    // Bytes the file holds on disk now (buffer not counted); -1 when unknown.
    long long file_size() const;
    int fd() const { return fd_; }
    // Writes at an offset directly, bypassing the buffer.
    int write_at(std::span<const std::uint8_t> bytes, long long offset);

private:
    int fd_;
    std::array<std::uint8_t, kBufferBytes> buffer_{};
    std::size_t used_ = 0;
};

inline constexpr std::uint32_t kMaxTakeDataBytes = 4294967231u;  // 2^32 - 65

// The 44 header bytes of a stereo 32-bit float take.
std::array<std::uint8_t, 44> float_wav_header(std::uint32_t sample_rate, std::uint32_t data_size);
// Writes them in one go through the writer; 0 or an errno.
int write_float_wav_header(TakeWriter& writer, std::uint32_t sample_rate, std::uint32_t data_size);

// The system's text for an errno: its description and " (os error N)".
std::string os_error_text(int error_number);

struct TakeFile {
    int fd = -1;
    std::string path;
};

// Creates "tessarvolind-take-{secs}.wav" in the folder, never replacing a file:
// when the name is taken, "-2", "-3" and so on are tried before ".wav".
Result<TakeFile, std::string> create_take_file(const std::filesystem::path& folder, std::uint64_t unix_seconds);

// What a repair found in one file.
enum class TakeRepair : std::uint8_t {
    Intact,      // its sizes agree with its length
    Repaired,    // its sizes now agree with its length
    InUse,       // a running recorder holds it
    NotATake,    // not a regular file with the recorder's header
    Unreadable,  // could not be opened, or the sizes could not be written
};

// Sets the two size fields of a take in the recorder's form to the whole frames the file
// holds (a take cut short by a crash says fewer); the samples are left as they are.
TakeRepair repair_take_file(const std::filesystem::path& path);
// Repairs every "tessarvolind-take-*.wav" in the folder; returns how many were repaired.
std::size_t repair_takes(const std::filesystem::path& folder);

// The recorder thread's body: drains the ring into the take until armed is
// cleared and the ring is empty, patches the header and posts the report. While
// recording, the header's sizes follow the data on disk about once a second.
void recorder_thread_main(int fd, std::string path, std::uint32_t sample_rate, std::shared_ptr<RecorderShared> shared);

// Starts and stops WAV takes; owned by the audio session on the window thread.
class Recorder {
public:
    Recorder() : shared_(std::make_shared<RecorderShared>()) {}
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Toggles recording: stops a running take and returns nothing, or starts a
    // new take in `recordings_folder` and returns its path, or an error text.
    Result<std::optional<std::string>, std::string> start(std::uint32_t session_rate,
                                                           const std::filesystem::path& recordings_folder);
    // Ends the take and waits until its file is finalised.
    void stop();
    // The last take's report, once.
    std::optional<RecorderReport> take_report();

    bool armed() const { return shared_->armed.load(std::memory_order_acquire); }
    std::uint64_t frames() const { return shared_->frames.load(std::memory_order_relaxed); }
    std::uint32_t sample_rate() const { return sample_rate_; }
    RecorderFeed feed() const { return RecorderFeed(shared_); }
    const std::shared_ptr<RecorderShared>& shared() const { return shared_; }

private:
    std::shared_ptr<RecorderShared> shared_;
    std::thread thread_;
    std::uint32_t sample_rate_ = 48000;
};

}  // namespace tv::audio

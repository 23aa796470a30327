/*
 * Records stereo float audio into WAV files without making the audio side wait for the disk. The
 * feed interleaves frames into a shared ring, and a recorder thread pops them, cleans them and
 * writes them through a buffered writer that owns the file descriptor. The armed flag runs the
 * thread: start sets it before the thread exists, stop clears it and joins, and the thread clears
 * it itself when a take ends. The outcome is left as a report under a mutex. Separate repair
 * functions correct the size fields of takes that were cut short.
 */
#include "audio/session/recorder.hpp"

#include "common/exclusive_file.hpp"
#include "common/system_error.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tv::audio {
namespace {

// An even count, 1024 stereo frames, which become 8192 bytes per batch.
constexpr std::size_t kPopSamples = 2048;
constexpr std::size_t kFeedFrames = 128;
constexpr std::size_t kDrainSamples = 512;
// At 48000 Hz about 384 frames, or 768 samples, gather in the ring during one pause, so the ring
// must have room for more than that.
constexpr auto kIdlePause = std::chrono::milliseconds(8);
constexpr std::uint64_t kMaxTakeNumber = 9999;

// Bytes are stored low first by shifting, so the file is little-endian whatever the host's byte
// order.
void put_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t take_data_size(std::uint64_t samples) {
    // The limit is tested before multiplying, so a huge sample count gives the largest size
    // instead of wrapping in 32 bits.
    if (samples > kMaxTakeDataBytes / 4) return kMaxTakeDataBytes;
    return static_cast<std::uint32_t>(samples * 4);
}

// Non-finite samples become silence; the rest is held to full scale.
float take_sample(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A system clock set before 1970 gives 0 rather than a huge unsigned number.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::string error_code_text(const std::error_code& ec) {
    // Both categories carry errno values here, so these messages read like those of the direct
    // system calls.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

constexpr auto kHeaderRefresh = std::chrono::seconds(1);

// The data size the header gives for a file of this many bytes: its whole frames.
std::uint32_t data_size_for_length(long long file_bytes) {
    if (file_bytes < 44) return 0;
    // Dividing by 8 first drops an incomplete last frame: 1063 bytes leave 1019 after the header,
    // which is 127 frames, 254 samples and a data size of 1016.
    return take_data_size(static_cast<std::uint64_t>(file_bytes - 44) / 8 * 2);
}

// Writes the header's two size fields for the given data size; 0 or an errno.
int write_size_fields(TakeWriter& writer, std::uint32_t data_size) {
    // The rate of 0 never reaches the file, since only bytes 4 to 7 and 40 to 43 are written.
    // Positioned writes leave the append position alone, so this can run in the middle of a take.
    const auto header = float_wav_header(0, data_size);
    if (const int e = writer.write_at(std::span<const std::uint8_t>(header.data() + 4, 4), 4)) return e;
    return writer.write_at(std::span<const std::uint8_t>(header.data() + 40, 4), 40);
}

// Points the header at the whole frames that reached the disk, so that a take cut short
// (a failed write, or the program killed) stays readable up to there.
void patch_header_to_disk(TakeWriter& writer) {
    const long long size = writer.file_size();
    // A failed size query gives -1 and is skipped too. Errors are dropped because this is a best
    // effort beside the take's own writes.
    if (size >= 44) (void)write_size_fields(writer, data_size_for_length(size));
}

// Removes the take file when it is still the one the writer holds.
void remove_take(const TakeWriter& writer, const std::string& path) {
    struct stat held {};
    struct stat named {};
    if (::fstat(writer.fd(), &held) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    // Device and inode must both match, so a file or link that has since taken the name is left in
    // place. The writer must still be open for this comparison.
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ::unlink(path.c_str());
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::uint32_t u32_at(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// A header in the recorder's own form, whatever its sizes and rate.
bool is_take_header(const std::array<std::uint8_t, 44>& h) {
    // The expected header is built from the file's own rate, then given its size fields. What
    // remains must match byte for byte, including the byte rate derived from the sample rate, so a
    // WAV of another format or with extra chunks is refused.
    auto expected = float_wav_header(u32_at(h.data() + 24), 0);
    std::memcpy(expected.data() + 4, h.data() + 4, 4);
    std::memcpy(expected.data() + 40, h.data() + 40, 4);
    return h == expected;
}

}  // namespace

TakeRepair repair_take_file(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
    // with that name from stalling the open before the regular-file test below.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return TakeRepair::Unreadable;
    // The writer closes the descriptor on each return from here on, which also gives up the lock
    // taken below.
    TakeWriter writer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return TakeRepair::NotATake;
    // A take another running program still records holds this lock; it is left to it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return TakeRepair::InUse;
    std::array<std::uint8_t, 44> header{};
    if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || !is_take_header(header)) {
        return TakeRepair::NotATake;
    }
    const std::uint32_t data_size = data_size_for_length(writer.file_size());
    const auto wanted = float_wav_header(0, data_size);
    // Only the two size fields are compared, because the wanted header was built with a rate of 0.
    if (std::equal(wanted.begin() + 4, wanted.begin() + 8, header.begin() + 4) &&
        std::equal(wanted.begin() + 40, wanted.end(), header.begin() + 40)) {
        return TakeRepair::Intact;
    }
    return write_size_fields(writer, data_size) == 0 ? TakeRepair::Repaired : TakeRepair::Unreadable;
}

std::size_t repair_takes(const std::filesystem::path& folder) {
    std::size_t repaired = 0;
    std::error_code ec;
    // A folder that can't be opened sets the error code and gives 0; an error on the way ends the
    // walk with the count so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!starts_with(name, "tessarvolind-take-") || !ends_with(name, ".wav")) continue;
        if (repair_take_file(it->path()) == TakeRepair::Repaired) ++repaired;
    }
    return repaired;
}

std::string os_error_text(int error_number) { return tv::system_error_text(error_number); }

std::string recorder_status_text(const RecorderReport& report) {
    // A failed take shows its own message alone, without the count of dropped frames.
    if (report.kind == RecorderReport::Kind::Failed) return report.text;
    std::string name = std::filesystem::path(report.text).filename().string();
    if (name.empty()) name = "tessarvolind-take.wav";
    std::string text = "Saved WAV take: " + name;
    if (report.dropped_frames == 1) {
        text += "; 1 frame was lost because the recorder fell behind";
    } else if (report.dropped_frames > 1) {
        text += "; " + std::to_string(report.dropped_frames) + " frames were lost because the recorder fell behind";
    }
    return text;
}

std::size_t RecorderFeed::push_frames(std::span<const float> left, std::span<const float> right) {
    if (!shared_) return 0;
    // The shorter channel sets the length; surplus samples of the other are ignored and not
    // counted as dropped.
    const std::size_t frames = std::min(left.size(), right.size());
    // A fixed stack array keeps this path free of allocation, at the price of working in pieces of
    // 128 frames.
    std::array<float, 2 * kFeedFrames> interleaved;
    std::size_t queued = 0;
    std::uint64_t dropped = 0;
    for (std::size_t start = 0; start < frames; start += kFeedFrames) {
        const std::size_t n = std::min(kFeedFrames, frames - start);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = left[start + i];
            interleaved[2 * i + 1] = right[start + i];
        }
        const std::size_t accepted = shared_->ring.push(std::span<const float>(interleaved.data(), 2 * n));
        queued += accepted;
        // Samples are turned into frames rounding up, so a frame missing one sample counts as
        // lost. With 256 offered and 200 accepted, (256 - 200 + 1) / 2 gives 28. Later pieces are
        // still offered after a short push.
        dropped += (2 * n - accepted + 1) / 2;
    }
    if (dropped > 0) shared_->dropped_frames.fetch_add(dropped, std::memory_order_relaxed);
    // The result counts samples, not frames: 128 frames fully queued return 256.
    return queued;
}

TakeWriter::~TakeWriter() {
    // Closing doesn't flush, so bytes still in the buffer are lost unless flush was called first.
    if (fd_ >= 0) ::close(fd_);
}

int TakeWriter::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // There is room here on each pass because a full buffer is flushed at once and flush
        // empties it even on failure; otherwise n could be 0 and the loop would not end.
        const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), n);
        used_ += n;
        bytes = bytes.subspan(n);
        if (used_ == buffer_.size()) {
            if (const int e = flush()) return e;
        }
    }
    return 0;
}

int TakeWriter::flush() {
    std::size_t done = 0;
    while (done < used_) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            used_ = 0;  // what did not make it is lost; never retried behind a patched header
            return e;
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return 0;
}

// Flush must come first, or bytes still buffered would land on the start of the file. Afterwards
// the next flush overwrites from there.
int TakeWriter::seek_start() { return ::lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0; }

long long TakeWriter::file_size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    // Bytes still in the buffer are not included, so callers that want them counted must flush
    // first.
    return static_cast<long long>(st.st_size);
}

int TakeWriter::write_at(std::span<const std::uint8_t> bytes, long long offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::array<std::uint8_t, 44> float_wav_header(std::uint32_t sample_rate, std::uint32_t data_size) {
    std::array<std::uint8_t, 44> h{};
    // Both derived fields stop at the 32-bit maximum instead of wrapping. A data size of 384000
    // gives 384036 here, the 36 being the header bytes after this field.
    const std::uint32_t riff_size = data_size > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : data_size + 36;
    const std::uint32_t byte_rate = sample_rate > 0xFFFFFFFFu / 8 ? 0xFFFFFFFFu : sample_rate * 8;
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h.data() + 4, riff_size);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    put_u32(h.data() + 16, 16);
    put_u16(h.data() + 20, 3);  // IEEE float
    put_u16(h.data() + 22, 2);
    put_u32(h.data() + 24, sample_rate);
    put_u32(h.data() + 28, byte_rate);
    // One frame is two channels of 4 bytes, hence 8 bytes here and 8 times the rate above: 48000
    // Hz gives 384000 bytes per second.
    put_u16(h.data() + 32, 8);
    put_u16(h.data() + 34, 32);
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h.data() + 40, data_size);
    return h;
}

int write_float_wav_header(TakeWriter& writer, std::uint32_t sample_rate, std::uint32_t data_size) {
    return writer.write(float_wav_header(sample_rate, data_size));
}

Result<TakeFile, std::string> create_take_file(const std::filesystem::path& folder, std::uint64_t unix_seconds) {
    const std::string stem = "tessarvolind-take-" + std::to_string(unix_seconds);
    const auto name_for = [&](std::uint64_t attempt) {
        // The first name has no number and the second ends in 2: for second 1000 they are
        // tessarvolind-take-1000.wav and tessarvolind-take-1000-2.wav.
        return folder / (attempt == 0 ? stem + ".wav" : stem + "-" + std::to_string(attempt + 1) + ".wav");
    };
    // A take never replaces an earlier one, nor writes through a link planted at its name.
    auto created = tv::create_exclusive_file(name_for, 0666, kMaxTakeNumber);
    if (!created) {
        // When the names ran out the message shows the one ending in 9999; other errors are
        // reported with the plain first name.
        const std::string shown = name_for(created.error() == EEXIST ? kMaxTakeNumber - 1 : 0).string();
        return unexpected("Could not create " + shown + ": " + os_error_text(created.error()));
    }
    // Held while the take is written: a repair by another start of the program leaves it alone.
    (void)::flock(created->fd, LOCK_EX | LOCK_NB);
    // The open descriptor passes to the caller, who must close it; the lock lasts as long as it
    // stays open.
    return TakeFile{created->fd, created->path.string()};
}

void recorder_thread_main(int fd, std::string path, std::uint32_t sample_rate, std::shared_ptr<RecorderShared> shared) {
    // Takes over the descriptor, which stays open until the thread function returns.
    TakeWriter writer(fd);
    std::optional<std::string> failure;
    std::uint64_t total = 0;

    if (const int e = write_float_wav_header(writer, sample_rate, 0)) {
        failure = "Failed to write WAV header to " + path + ": " + os_error_text(e);
    } else {
        std::array<float, kPopSamples> batch;
        std::array<std::uint8_t, kPopSamples * 4> bytes;
        bool arrived = false;
        auto refreshed = std::chrono::steady_clock::now();
        for (;;) {
            // About once a second the sizes follow what is on disk: a take cut short by a
            // crash or a kill reads up to its last second.
            if (const auto now = std::chrono::steady_clock::now(); now - refreshed >= kHeaderRefresh) {
                refreshed = now;
                // The flush has to precede the patch, because the header sizes are taken from the
                // file's length on disk.
                if (const int e = writer.flush()) {
                    failure = "WAV write error: " + os_error_text(e);
                    break;
                }
                patch_header_to_disk(writer);
            }
            const std::size_t n = shared->ring.pop(batch);
            if (n > 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    // Samples are cleaned here rather than in the feed, then stored as the bit
                    // pattern of a 32-bit float.
                    const auto bits = std::bit_cast<std::uint32_t>(take_sample(batch[i]));
                    put_u32(bytes.data() + 4 * i, bits);
                }
                if (const int e = writer.write(std::span<const std::uint8_t>(bytes.data(), 4 * n))) {
                    failure = "WAV write error: " + os_error_text(e);
                    break;
                }
                total = total > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                             : total + n;
                // Two samples make a frame. The count includes samples that are still in the
                // writer's buffer.
                shared->frames.store(total / 2, std::memory_order_relaxed);
                arrived = true;
                // While pops return samples the flag is not looked at, so a stop does not end the
                // take before the backlog is written.
                continue;
            }
            if (!shared->armed.load(std::memory_order_acquire)) break;  // drained after the stop
            // After a batch, the first empty pop leads to one more look without sleeping; only a
            // second empty pop in a row pauses the thread.
            if (arrived) {
                arrived = false;
                continue;
            }
            std::this_thread::sleep_for(kIdlePause);
        }
        if (!failure) {
            // The order matters: buffered sound goes out at the old position, then the header is
            // written again at the start with the final size and flushed. Each step runs only if
            // those before it succeeded.
            if (int e = writer.flush()) {
                failure = "WAV flush error: " + os_error_text(e);
            } else if ((e = writer.seek_start())) {
                failure = "WAV seek error: " + os_error_text(e);
            } else if ((e = write_float_wav_header(writer, sample_rate, take_data_size(total)))) {
                failure = "WAV finalize error: " + os_error_text(e);
            } else if ((e = writer.flush())) {
                failure = "WAV finalize flush error: " + os_error_text(e);
            }
        }
        // The sample count may include bytes that never reached the disk, so after a failure the
        // sizes come from the file's length instead.
        if (failure) patch_header_to_disk(writer);
    }
    // A take that failed before any of its sound reached the disk leaves no empty file.
    if (failure && data_size_for_length(writer.file_size()) == 0) remove_take(writer, path);

    const std::uint64_t dropped = shared->dropped_frames.load(std::memory_order_relaxed);
    RecorderReport report =
        failure ? RecorderReport::failed(std::move(*failure), dropped) : RecorderReport::saved(path, dropped);
    // After a write error nobody has called stop, so the thread disarms itself; otherwise the next
    // start would be taken for a stop. It can't disarm a later take, since start joins this thread
    // first.
    shared->armed.store(false, std::memory_order_release);
    std::lock_guard lock(shared->report_mutex);
    shared->report = std::move(report);
}

Result<std::optional<std::string>, std::string> Recorder::start(std::uint32_t session_rate,
                                                                 const std::filesystem::path& recordings_folder) {
    // Start works as a toggle: while a take is running it ends it and returns success with no
    // path.
    if (armed()) {
        stop();
        return std::optional<std::string>{};
    }
    // A thread that ended by itself after an error still has to be joined, because assigning over
    // a joinable std::thread terminates the program.
    stop();
    sample_rate_ = std::max<std::uint32_t>(session_rate, 8000);

    std::array<float, kDrainSamples> stale;
    // Samples left in the ring since the last take would otherwise open the new one. The counters
    // are reset only now, with the old thread joined and no longer writing them.
    while (shared_->ring.pop(stale) > 0) {
    }
    shared_->frames.store(0, std::memory_order_relaxed);
    shared_->dropped_frames.store(0, std::memory_order_relaxed);

    std::error_code ec;
    std::filesystem::create_directories(recordings_folder, ec);
    // An error from is_directory itself is kept; only a clean answer of "no" is turned into
    // not_a_directory.
    if (!ec && !std::filesystem::is_directory(recordings_folder, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) return unexpected("Could not create recordings folder: " + error_code_text(ec));

    auto file = create_take_file(recordings_folder, unix_seconds_now());
    if (!file) return unexpected(std::move(file.error()));

    // Must come before the thread starts: with an empty ring and a cleared flag the thread would
    // end the take at once.
    shared_->armed.store(true, std::memory_order_release);
    try {
        // The thread holds its own share of the state, and the descriptor is now its to close.
        thread_ = std::thread([fd = file->fd, path = file->path, rate = sample_rate_, shared = shared_]() mutable {
            recorder_thread_main(fd, std::move(path), rate, std::move(shared));
        });
    } catch (const std::system_error& e) {
        shared_->armed.store(false, std::memory_order_release);
        {
            // No thread took the descriptor, so this writer closes it at the end of the block,
            // after the empty file has been removed.
            TakeWriter unused(file->fd);
            remove_take(unused, file->path);
        }
        return unexpected("Could not start recorder thread: " + error_code_text(e.code()));
    }
    // Named here so it carries the name before start returns. Linux keeps 15
    // bytes of "tessarvolind-recorder"; a refused name is harmless.
    (void)pthread_setname_np(thread_.native_handle(), "tessarvolind-re");
    return std::optional<std::string>{file->path};
}

void Recorder::stop() {
    shared_->armed.store(false, std::memory_order_release);
    // Waits until the thread has written the backlog, finished the header and left its report.
    // With no thread to join, calling it again is harmless.
    if (thread_.joinable()) thread_.join();
}

std::optional<RecorderReport> Recorder::take_report() {
    std::lock_guard lock(shared_->report_mutex);
    // The exchange hands out each report once; it is empty while a take is still running and after
    // the report was taken.
    return std::exchange(shared_->report, std::nullopt);
}

}  // namespace tv::audio

#pragma once

// A small VST3 host in the test: it loads the built bundle as a host does (dlopen, the
// module entry, the factory), makes a plug-in instance, and plays the host's side of an
// editor: the frame with its resize log, a run loop on the calling thread (timers and
// file-descriptor handlers) and a component handler that logs the edit gestures.

#include "plugin/vst3/interfaces.hpp"
#include "plugin/vst3/structs.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tv::vst3_host {

namespace vst3 = plugin::vst3;

// The bundle's shared object, loaded with its three entry points resolved.
class BundleModule {
public:
    // None (with the reason in `error`) when the file does not load or lacks an entry.
    static std::unique_ptr<BundleModule> load(const std::string& bundle_path, std::string& error);
    ~BundleModule();
    BundleModule(const BundleModule&) = delete;
    BundleModule& operator=(const BundleModule&) = delete;

    // The factory, with one reference held by this module until unload.
    vst3::IPluginFactory* factory() const { return factory_; }
    // Releases the factory, calls ModuleExit and dlcloses, in a host's order; the
    // module's answer to ModuleExit.
    bool unload();

private:
    BundleModule() = default;
    void* handle_ = nullptr;
    bool (*module_exit_)() = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
};

// The component handler: every gesture call in order.
class EditLog final : public vst3::IComponentHandler {
public:
    struct Entry {
        char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
        std::uint32_t id;
        double value;
    };

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult beginEdit(vst3::ParamID id) override { return note({'b', id, 0.0}); }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue v) override { return note({'p', id, v}); }
    vst3::tresult endEdit(vst3::ParamID id) override { return note({'e', id, 0.0}); }
    vst3::tresult restartComponent(vst3::int32 flags) override {
        return note({'r', static_cast<std::uint32_t>(flags), 0.0});
    }

    std::vector<Entry> entries() const;
    std::vector<Entry> entries_of(std::uint32_t id) const;
    // "b p:1 e" for one parameter, to read in a failure message.
    std::string text_of(std::uint32_t id) const;
    void clear();

private:
    vst3::tresult note(Entry e);
    mutable std::mutex m_;
    std::vector<Entry> entries_;
};

// The host's frame and its run loop in one object (the view asks the frame for the run
// loop). Runs on the thread that calls `run_for`, as a host runs them on its interface
// thread.
class HostFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    struct Resize {
        std::int32_t width;
        std::int32_t height;
    };

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return ++refs_; }
    vst3::uint32 release() override { return --refs_; }

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) override;

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, vst3::TimerInterval ms) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Runs timers and handlers for the duration.
    void run_for(std::chrono::milliseconds duration);
    // Runs until the condition holds or the limit (scaled to the machine, see
    // tv_test/sanitizer_slowdown.hpp) passes; the condition's last answer.
    bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

    std::vector<Resize> resizes() const { return resizes_; }
    std::vector<vst3::TimerInterval> timer_intervals() const { return intervals_; }
    std::size_t timers() const { return timers_.size(); }
    std::size_t handlers() const { return handlers_.size(); }
    std::uint64_t ticks() const { return ticks_; }
    std::int64_t references() const { return refs_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        vst3::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    struct Handler {
        vst3::IEventHandler* handler;
        int fd;
    };
    void run_once(Clock::time_point until);

    std::int64_t refs_ = 1;
    std::vector<Resize> resizes_;
    std::vector<vst3::TimerInterval> intervals_;
    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
    std::uint64_t ticks_ = 0;
};

// One plug-in instance: its component (which is also its controller), initialised, with
// the handler set.
class PluginInstance {
public:
    static std::unique_ptr<PluginInstance> create(vst3::IPluginFactory& factory, EditLog& log);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst3::IComponent& component() const { return *component_; }
    vst3::IEditController& controller() const { return *controller_; }
    // The view for "editor", one reference for the caller, or null.
    vst3::IPlugView* create_view() const;

    // Prepares stereo processing at 48 kHz and starts it, as a host's transport does.
    bool start_processing(std::int32_t block);
    // One block of a quiet sine through the plug-in (the audio thread's call), or of the
    // input set here: a sample for each frame number.
    bool process_block();
    void set_input(std::function<float(std::uint64_t)> input) { input_ = std::move(input); }
    void stop_processing();

private:
    PluginInstance() = default;
    vst3::IComponent* component_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    std::vector<float> left_, right_;
    double phase_ = 0.0;
    std::function<float(std::uint64_t)> input_;
    std::uint64_t frame_ = 0;
};

// The bundle the build made.
std::string built_bundle();
// Threads of this process now.
std::size_t thread_count();
// CPU time (clock ticks) used so far by this process's threads whose name begins so; with
// `runnable`, also whether one of them is running or waiting for a processor now.
std::uint64_t cpu_ticks_of_threads(const std::string& name_prefix, bool* runnable = nullptr);
// Child processes of this process still alive (not zombies).
std::vector<int> live_children();

}  // namespace tv::vst3_host

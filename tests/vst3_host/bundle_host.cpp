/*
 * Loads a plug-in bundle, makes an instance from its factory, feeds it audio blocks and serves its
 * editor's timers and file descriptors. Control starts at BundleModule::load, goes through
 * PluginInstance::create, and then start_processing must succeed before process_block is called.
 * An instance must be destroyed before its module is unloaded, because its destructor still calls
 * into the library, and the EditLog must outlive the instance that points to it. HostFrame makes
 * its timer and descriptor callbacks only inside run_for or run_until, on the caller's thread. The
 * functions at the end read /proc to look at this process's threads and children.
 */
#include "bundle_host.hpp"

#include "tv_test/sanitizer_slowdown.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tv::vst3_host {

using namespace vst3;

std::unique_ptr<BundleModule> BundleModule::load(const std::string& bundle_path, std::string& error) {
    const std::string so = bundle_path + "/Contents/x86_64-linux/Tessarvolind.so";
    std::unique_ptr<BundleModule> module(new BundleModule());
#if defined(TV_UNDER_SANITIZER)
    // The leak checker runs at exit: a module unmapped by then leaves its static runtime's and its
    // once-made blocks without a module to match or a pointer to reach them, so it stays mapped,
    // as hosts keep a plug-in's module. Elsewhere the unload unmaps it, so a thread the module
    // left running would crash the test.
    module->handle_ = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
    // RTLD_NOW resolves every function at load, so a missing symbol fails here with a message and
    // not later in the middle of a call. RTLD_LOCAL keeps the bundle's symbols from being used by
    // libraries loaded afterwards.
    module->handle_ = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (module->handle_ == nullptr) {
        error = ::dlerror();
        return nullptr;
    }
    auto* entry = reinterpret_cast<bool (*)(void*)>(::dlsym(module->handle_, "ModuleEntry"));
    auto* get_factory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(module->handle_, "GetPluginFactory"));
    module->module_exit_ = reinterpret_cast<bool (*)()>(::dlsym(module->handle_, "ModuleExit"));
    if (entry == nullptr || get_factory == nullptr || module->module_exit_ == nullptr) {
        error = "an entry point is missing";
        return nullptr;
    }
    if (!entry(module->handle_)) {
        error = "ModuleEntry refused";
        return nullptr;
    }
    module->factory_ = get_factory();
    if (module->factory_ == nullptr) {
        error = "no factory";
        return nullptr;
    }
    return module;
}

BundleModule::~BundleModule() { unload(); }

// The factory's release and ModuleExit both run code inside the library, so they must come before
// dlclose. Clearing the handle makes a second call, such as the destructor's after an explicit
// unload, return true without doing anything. After this, factory() gives null.
bool BundleModule::unload() {
    if (handle_ == nullptr) return true;
    if (factory_ != nullptr) factory_->release();
    factory_ = nullptr;
    const bool exited = module_exit_ == nullptr || module_exit_();
    ::dlclose(handle_);
    handle_ = nullptr;
    return exited;
}

// No reference is added, since addRef and release on this class count nothing: whoever made the
// log owns it.
tresult EditLog::queryInterface(const TUID iid, void** obj) {
    *obj = nullptr;
    if (same_id(iid, FUnknown::iid) || same_id(iid, IComponentHandler::iid)) {
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

// All four gesture calls end here, and the lock lets them arrive on one thread while the test
// reads on another.
tresult EditLog::note(Entry e) {
    std::lock_guard lock(m_);
    entries_.push_back(e);
    return kResultOk;
}

std::vector<EditLog::Entry> EditLog::entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

// Filters a copy, so the lock is not held meanwhile. Restart entries are left out because their id
// field holds flags: a restart with flags 4 would otherwise pass for a gesture on parameter 4.
std::vector<EditLog::Entry> EditLog::entries_of(std::uint32_t id) const {
    std::vector<Entry> out;
    for (const Entry& e : entries())
        if (e.kind != 'r' && e.id == id) out.push_back(e);
    return out;
}

// Each entry is followed by a space, the last one too. Values print with the stream's default six
// significant digits, so 0.123456789 reads as p:0.123457.
std::string EditLog::text_of(std::uint32_t id) const {
    std::ostringstream out;
    for (const Entry& e : entries_of(id)) {
        out << e.kind;
        if (e.kind == 'p') out << ':' << e.value;
        out << ' ';
    }
    return out.str();
}

void EditLog::clear() {
    std::lock_guard lock(m_);
    entries_.clear();
}

tresult HostFrame::queryInterface(const TUID iid, void** obj) {
    *obj = nullptr;
    // The class has two interface bases at different addresses, so each id needs its own cast
    // before the pointer becomes void*. FUnknown is answered through IPlugFrame, as a direct cast
    // to it would be ambiguous.
    if (same_id(iid, FUnknown::iid) || same_id(iid, IPlugFrame::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
    } else if (same_id(iid, IRunLoop::iid)) {
        *obj = static_cast<IRunLoop*>(this);
    } else {
        return kNoInterface;
    }
    ++refs_;
    return kResultOk;
}

tresult HostFrame::resizeView(IPlugView* view, ViewRect* rect) {
    if (view == nullptr || rect == nullptr) return kInvalidArgument;
    // The log keeps sizes, not positions: a rectangle from 10 to 810 across is noted as 800 wide.
    resizes_.push_back({rect->right - rect->left, rect->bottom - rect->top});
    // A host that grants the size tells the view so.
    return view->onSize(rect);
}

tresult HostFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    // The frame holds a reference for as long as the entry is listed; unregistering gives it back.
    handler->addRef();
    handlers_.push_back({handler, fd});
    return kResultOk;
}

tresult HostFrame::unregisterEventHandler(IEventHandler* handler) {
    const auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.handler == handler; });
    if (it == handlers_.end()) return kInvalidArgument;
    // The entry goes before the release, which may destroy the handler, so this entry never points
    // to a dead object.
    handlers_.erase(it);
    handler->release();
    return kResultOk;
}

tresult HostFrame::registerTimer(ITimerHandler* handler, TimerInterval ms) {
    if (handler == nullptr || ms == 0) return kInvalidArgument;
    handler->addRef();
    // The interval list only grows, so it still shows what was asked for after a timer is
    // unregistered, while timers_ holds the live ones.
    intervals_.push_back(ms);
    const std::chrono::milliseconds interval(ms);
    timers_.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult HostFrame::unregisterTimer(ITimerHandler* handler) {
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
    if (it == timers_.end()) return kInvalidArgument;
    timers_.erase(it);
    handler->release();
    return kResultOk;
}

// One pass of the loop: wait for a descriptor, the nearest timer or the deadline, then call the
// ready descriptor handlers, then the due timers.
void HostFrame::run_once(Clock::time_point until) {
    Clock::time_point next = until;
    for (const Timer& t : timers_) next = std::min(next, t.due);
    // Rounding up keeps the loop from spinning: with 0.4 ms left, rounding down would give a
    // timeout of 0 again and again until the time had passed.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    // An overdue timer gives a negative wait, which becomes 0; a wait of 120 ms is cut to 50.
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 50));
    std::vector<pollfd> fds;
    for (const Handler& h : handlers_) fds.push_back({h.fd, POLLIN, 0});
    if (fds.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    } else if (::poll(fds.data(), fds.size(), timeout) > 0) {
        // A handler may unregister itself or another: each is looked up again.
        for (const pollfd& p : fds) {
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.fd == p.fd; });
            if (it != handlers_.end()) it->handler->onFDIsSet(p.fd);
        }
    }
    const Clock::time_point now = Clock::now();
    // Due handlers are gathered first because onTimer may register or unregister timers, which
    // would invalidate an iteration over timers_.
    std::vector<ITimerHandler*> due;
    for (Timer& t : timers_) {
        if (t.due > now) continue;
        due.push_back(t.handler);
        // A timer due at 100 with interval 16, seen at 103, is next due at 116 and keeps its
        // rhythm. Seen at 200, it is set to 200, so it ticks once more on the next pass instead of
        // making up every missed tick.
        t.due = std::max(t.due + t.interval, now);
    }
    for (ITimerHandler* handler : due) {
        // Still registered: an earlier tick may have removed the view.
        const bool registered =
            std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
        if (!registered) continue;
        ++ticks_;
        handler->onTimer();
    }
}

void HostFrame::run_for(std::chrono::milliseconds duration) {
    const Clock::time_point until = Clock::now() + duration;
    while (Clock::now() < until) run_once(until);
}

// The wait is cut into slices of at most 5 ms so that the condition is asked often even when
// nothing happens. It is asked once more after the limit, so a change made by the last pass still
// counts.
bool HostFrame::run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const Clock::time_point until = Clock::now() + tv::test::scaled(limit);
    while (Clock::now() < until) {
        if (condition()) return true;
        run_once(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
    }
    return condition();
}

// Gives null at the first step that fails; the instance's destructor then lets go of whatever was
// obtained so far.
std::unique_ptr<PluginInstance> PluginInstance::create(IPluginFactory& factory, EditLog& log) {
    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    void* obj = nullptr;
    if (factory.createInstance(reinterpret_cast<const char*>(plugin_class_id.data()),
                               reinterpret_cast<const char*>(IComponent::iid.data()), &obj) != kResultOk ||
        obj == nullptr) {
        return nullptr;
    }
    instance->component_ = static_cast<IComponent*>(obj);
    if (instance->component_->initialize(nullptr) != kResultOk) return nullptr;
    obj = nullptr;
    // The controller comes from the component itself by query, which hands over a second reference
    // to be released separately.
    if (instance->component_->queryInterface(reinterpret_cast<const char*>(IEditController::iid.data()), &obj) !=
            kResultOk ||
        obj == nullptr) {
        return nullptr;
    }
    instance->controller_ = static_cast<IEditController*>(obj);
    if (instance->controller_->setComponentHandler(&log) != kResultOk) return nullptr;
    return instance;
}

bool PluginInstance::start_processing(std::int32_t block) {
    void* obj = nullptr;
    // The processor is queried only on the first start; a later start reuses it, and obj then
    // stays null.
    if (processor_ == nullptr &&
        (component_->queryInterface(reinterpret_cast<const char*>(IAudioProcessor::iid.data()), &obj) != kResultOk ||
         obj == nullptr)) {
        return false;
    }
    if (obj != nullptr) processor_ = static_cast<IAudioProcessor*>(obj);
    SpeakerArrangement in = 3, out = 3;
    ProcessSetup setup{0, 0, block, 48000.0};
    left_.assign(static_cast<std::size_t>(block), 0.0f);
    right_.assign(static_cast<std::size_t>(block), 0.0f);
    // Setup and bus arrangement come before activation, and processing starts last. The chain
    // stops at the first refusal, so later calls are not made.
    return processor_->setupProcessing(setup) == kResultOk && processor_->setBusArrangements(&in, 1, &out, 1) == kResultOk &&
           component_->setActive(1) == kResultOk && processor_->setProcessing(1) == kResultOk;
}

// The block length is whatever start_processing gave the buffers.
bool PluginInstance::process_block() {
    for (std::size_t i = 0; i < left_.size(); ++i) {
        if (input_) {
            // The frame number runs on across blocks: with blocks of 512, the second one starts at
            // frame 512.
            left_[i] = right_[i] = input_(frame_++);
            continue;
        }
        left_[i] = right_[i] = static_cast<float>(0.1 * std::sin(phase_));
        // Each frame adds about 0.0288 radians, so a 220 Hz cycle takes about 218 frames. The
        // phase is kept between blocks, which avoids a jump at their borders.
        phase_ += 2.0 * 3.14159265358979 * 220.0 / 48000.0;
    }
    float* channels[2] = {left_.data(), right_.data()};
    AudioBusBuffers in{2, 0, {channels}};
    // Input and output share the same buffers, so the plug-in works in place and its output
    // replaces the samples until the next call refills them.
    AudioBusBuffers out{2, 0, {channels}};
    ProcessData data{};
    data.numSamples = static_cast<int32>(left_.size());
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    return processor_->process(data) == kResultOk;
}

// Undoes the start in reverse order, and does nothing if no processor was ever obtained. The
// processor is kept, so processing can be started again.
void PluginInstance::stop_processing() {
    if (processor_ == nullptr) return;
    processor_->setProcessing(0);
    component_->setActive(0);
}

PluginInstance::~PluginInstance() {
    stop_processing();
    if (processor_ != nullptr) processor_->release();
    if (controller_ != nullptr) {
        // The log is detached while the controller is still held, so the plug-in keeps no pointer
        // to it.
        controller_->setComponentHandler(nullptr);
        controller_->release();
    }
    if (component_ != nullptr) {
        // The component is terminated before its reference is given up, since it may not exist
        // afterwards.
        component_->terminate();
        component_->release();
    }
}

IPlugView* PluginInstance::create_view() const { return controller_->createView("editor"); }

std::string built_bundle() { return TV_BUILT_BUNDLE; }

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Only threads listed now are summed, so the result can fall between two calls when a thread ends.
// Linux keeps at most 15 characters of a thread's name, so a longer prefix matches nothing.
std::uint64_t cpu_ticks_of_threads(const std::string& name_prefix, bool* runnable) {
    std::uint64_t ticks = 0;
    if (runnable != nullptr) *runnable = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        // A thread may end between the listing and this read; it is then skipped.
        if (!std::getline(in, line)) continue;
        const auto open = line.find('(');
        // The last ')' is taken because the name itself may contain one.
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.compare(open + 1, name_prefix.size(), name_prefix) != 0) continue;
        // After the name: state and eleven more fields, then utime and stime.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        rest >> field;
        // Runnable but not running on a loaded machine: it has work its ticks do not show yet.
        if (runnable != nullptr && field == "R") *runnable = true;
        for (int i = 0; i < 11; ++i) rest >> field;
        std::uint64_t user = 0, system = 0;
        rest >> user >> system;
        ticks += user + system;
    }
    return ticks;
}

// Finds direct children only, by comparing each process's parent id with our own; a grandchild has
// another parent and is not listed.
std::vector<int> live_children() {
    std::vector<int> out;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names in /proc are processes, which also makes the later stoi valid.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // State Z marks a child that has ended but has not been waited for. For "42 (a b) S 7
        // ...", the state is S and the parent 7, so 42 is listed when this process is 7.
        if (ppid == self && state != "Z") out.push_back(std::stoi(name));
    }
    return out;
}

}  // namespace tv::vst3_host

#include "kit/chrome/window_host.hpp"

#include <mutex>
#include <unordered_map>

namespace tv::kit {

namespace {

// Contexts are few and long-lived; one small table serves every thread's editors.
std::mutex& hosts_mutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<const Context*, WindowHost*>& hosts() {
    static std::unordered_map<const Context*, WindowHost*> table;
    return table;
}

}  // namespace

void set_window_host(const Context& context, WindowHost* host) {
    std::lock_guard lock(hosts_mutex());
    if (host == nullptr) hosts().erase(&context);
    else hosts()[&context] = host;
}

WindowHost* window_host(const Context& context) {
    std::lock_guard lock(hosts_mutex());
    const auto it = hosts().find(&context);
    return it == hosts().end() ? nullptr : it->second;
}

}  // namespace tv::kit

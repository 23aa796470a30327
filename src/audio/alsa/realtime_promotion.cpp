/*
 * Raises a thread to real-time scheduling through a system D-Bus service and later puts it back
 * with a plain pthread call. The thread first records its own identity; the promoter then opens a
 * bus connection, reads the service's limits, lowers this process's RLIMIT_RTTIME to match and
 * sends the request. The connection and its one time budget last only for that request. The
 * returned handle carries just the identity, which is all demotion needs.
 */
#include "audio/alsa/realtime_promotion.hpp"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tv::audio {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr std::int64_t kReplyBudgetMs = 1000;
constexpr std::int32_t kPriorityCap = 10;

// libdbus needs an error initialised before use and freed afterwards, which the box ties to its
// scope. `text()` gives "name: message", or the name alone when the message is empty.
struct DBusErrorBox {
    DBusError e;
    DBusErrorBox() { dbus_error_init(&e); }
    ~DBusErrorBox() { dbus_error_free(&e); }
    std::string text() const {
        std::string t = e.name != nullptr ? e.name : "D-Bus error";
        if (e.message != nullptr && *e.message != '\0') t += std::string(": ") + e.message;
        return t;
    }
};

// Owns one reference to a message; null is allowed, because libdbus returns null when it can't
// allocate one.
struct MessageRef {
    DBusMessage* m = nullptr;
    ~MessageRef() {
        if (m != nullptr) dbus_message_unref(m);
    }
};

// A private connection, closed again after each request: promotion happens
// once per stream, and a shared connection would tie us to libdbus's
// process-wide state.
class SystemBus {
public:
    Result<void, std::string> connect() {
        // Read the address on every connect: libdbus's own bus lookup caches
        // it for the life of the process.
        const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        const char* address = env != nullptr && *env != '\0' ? env : "unix:path=/var/run/dbus/system_bus_socket";
        DBusErrorBox err;
        conn_ = dbus_connection_open_private(address, &err.e);
        if (conn_ == nullptr) return unexpected("could not connect to the system bus: " + err.text());
        dbus_connection_set_exit_on_disconnect(conn_, FALSE);
        // libdbus's blocking calls wait for authentication without a time
        // limit; drive it ourselves within the budget.
        while (!dbus_connection_get_is_authenticated(conn_)) {
            const int left = remaining_ms();
            if (left <= 0 || !dbus_connection_get_is_connected(conn_)) {
                return unexpected(std::string("could not connect to the system bus: no answer within ") +
                                  std::to_string(kReplyBudgetMs) + " ms");
            }
            // Each pass blocks until the socket has traffic or the budget ends, and that I/O is
            // what moves the handshake forward.
            if (!dbus_connection_read_write(conn_, left)) {
                return unexpected(std::string("could not connect to the system bus: the connection closed"));
            }
        }
        // Hello by hand: dbus_bus_register would wait up to 25 s for a stuck bus.
        MessageRef hello{dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello")};
        if (hello.m == nullptr) return unexpected(std::string("out of memory"));
        // The bus accepts no other call until Hello is answered, so this comes before the property
        // reads and the promotion request. Only success matters: the reply is dropped unread.
        auto reply = call(hello.m);
        if (!reply) return unexpected("could not register on the system bus: " + reply.error());
        dbus_message_unref(*reply);
        return {};
    }
    ~SystemBus() {
        // A private connection must be closed before its last reference goes. It is still null
        // when opening failed.
        if (conn_ != nullptr) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }

    // Sends one request and blocks for its answer. An error reply comes back as null with `err`
    // filled, so it takes the same path as a timeout. On success the caller owns the reply and
    // must unref it. With the budget spent, the call still gets 1 ms.
    Result<DBusMessage*, std::string> call(DBusMessage* request) {
        DBusErrorBox err;
        const int timeout_ms = std::max(remaining_ms(), 1);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, request, timeout_ms, &err.e);
        if (reply == nullptr) return unexpected(err.text());
        return reply;
    }

    // Reads one property of the service, widening either signed width to 64 bits. A failed call or
    // a variant of another type gives none, so that promote falls back to its own default instead
    // of giving up.
    std::optional<std::int64_t> integer_property(const char* name) {
        MessageRef request{dbus_message_new_method_call(kService, kPath, "org.freedesktop.DBus.Properties", "Get")};
        if (request.m == nullptr) return std::nullopt;
        const char* iface = kService;
        if (!dbus_message_append_args(request.m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
            return std::nullopt;
        auto reply = call(request.m);
        if (!reply) return std::nullopt;
        MessageRef owned{*reply};
        DBusMessageIter it, variant;
        if (!dbus_message_iter_init(owned.m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
            return std::nullopt;
        dbus_message_iter_recurse(&it, &variant);
        switch (dbus_message_iter_get_arg_type(&variant)) {
            case DBUS_TYPE_INT32: {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                return v;
            }
            case DBUS_TYPE_INT64: {
                dbus_int64_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                return v;
            }
            default: return std::nullopt;
        }
    }

private:
    int remaining_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        return int(std::clamp<std::int64_t>(left.count(), 0, kReplyBudgetMs));
    }

    DBusConnection* conn_ = nullptr;
    // One budget for the whole request, so a stuck bus can't hold up a stop.
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyBudgetMs);
};

class RealtimeKitPromoter final : public RealtimePromoter {
public:
    Result<PromotionHandle, std::string> promote(const ThreadIdentity& thread, std::uint32_t, std::uint32_t) override {
        SystemBus bus;
        if (auto c = bus.connect(); !c) return unexpected(std::move(c).error());

        const std::int64_t max_priority = bus.integer_property("MaxRealtimePriority").value_or(kPriorityCap);
        const std::int64_t rttime_max = bus.integer_property("RTTimeUSecMax").value_or(200000);
        // At least 1, the lowest real-time priority: a service maximum of 20 gives 10, 5 stays 5,
        // 0 becomes 1.
        const auto priority = static_cast<dbus_uint32_t>(std::clamp<std::int64_t>(max_priority, 1, kPriorityCap));

        // The service refuses threads that could hog a CPU without limit.
        rlimit limit{};
        // Has to happen before the request. With both limits unlimited and a maximum of 200000,
        // both become 200000; a soft limit already below that stays. The limit covers the whole
        // process, and demote doesn't raise it again.
        if (::getrlimit(RLIMIT_RTTIME, &limit) == 0 && rttime_max > 0) {
            const auto cap = static_cast<rlim_t>(rttime_max);
            if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > cap) {
                limit.rlim_max = cap;
                limit.rlim_cur = std::min(limit.rlim_cur, cap);
                if (limit.rlim_cur == RLIM_INFINITY) limit.rlim_cur = cap;
                (void)::setrlimit(RLIMIT_RTTIME, &limit);
            }
        }

        MessageRef request{dbus_message_new_method_call(kService, kPath, kService, "MakeThreadRealtimeWithPID")};
        if (request.m == nullptr) return unexpected(std::string("out of memory"));
        dbus_uint64_t pid = static_cast<dbus_uint64_t>(thread.pid);
        dbus_uint64_t tid = static_cast<dbus_uint64_t>(thread.tid);
        if (!dbus_message_append_args(request.m, DBUS_TYPE_UINT64, &pid, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                      &priority, DBUS_TYPE_INVALID))
            return unexpected(std::string("out of memory"));
        auto reply = bus.call(request.m);
        if (!reply) return unexpected(std::move(reply).error());
        MessageRef owned{*reply};
        return PromotionHandle{thread};
    }

    Result<void, std::string> demote(const PromotionHandle& handle) override {
        sched_param param{};
        param.sched_priority = 0;
        const int policy = handle.thread.policy;
        // The identity holds no priority, so a thread that was real-time before gets the lowest
        // one of its policy; the other policies accept only 0.
        if (policy == SCHED_FIFO || policy == SCHED_RR) param.sched_priority = sched_get_priority_min(policy);
        // The handle must still refer to an existing thread. The error number is the return value,
        // not errno.
        int rc = ::pthread_setschedparam(handle.thread.handle, policy, &param);
        if (rc != 0) return unexpected(std::string("could not restore the thread's scheduling: ") + std::strerror(rc));
        return {};
    }
};

}  // namespace

// The pid and kernel thread id name the thread to the service, which is another process; the
// pthread handle has meaning only in this one and serves demotion.
std::optional<ThreadIdentity> current_thread_identity() {
    ThreadIdentity id;
    id.pid = static_cast<std::int32_t>(::getpid());
    id.tid = static_cast<std::int64_t>(::syscall(SYS_gettid));
    id.handle = ::pthread_self();
    sched_param param{};
    int policy = 0;
    int rc = ::pthread_getschedparam(id.handle, &policy, &param);
    if (rc != 0) return std::nullopt;
    id.policy = policy;
    return id;
}

// Built on the first call and then shared; it holds no state, since each promotion makes its own
// bus.
RealtimePromoter& realtimekit_promoter() {
    static RealtimeKitPromoter promoter;
    return promoter;
}

}  // namespace tv::audio

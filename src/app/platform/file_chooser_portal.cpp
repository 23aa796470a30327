/*
 * Asks the desktop portal over D-Bus for a file or folder and blocks until an answer, a cancel, a
 * time limit or the loss of the portal ends the wait. One call opens its own bus connection,
 * subscribes to the expected answer signal, sends the request and then alternates between draining
 * queued messages and waiting for more. Failures up to the portal's reply give an answer with
 * `reached` false; after that a missing path counts as a cancel. The put_ helpers write the
 * request's nested arguments, and the chosen file comes back as a URI that is decoded into a local
 * path.
 */
#include "app/platform/file_chooser_portal.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tv::app {

namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// The call itself only registers the request; the answer comes later as a signal.
constexpr int call_timeout_ms = 25000;

// Pairs dbus_error_init with dbus_error_free, so an early return cannot leak the error text.
// libdbus expects an unset error on entry, so one box may serve several calls only while each has
// been checked to have set nothing.
struct ErrorBox {
    DBusError e;
    ErrorBox() { dbus_error_init(&e); }
    ~ErrorBox() { dbus_error_free(&e); }
};

// Owns one reference to a message, or null when libdbus returned none. Copying is deleted because
// two owners would drop the same reference twice.
struct Message {
    DBusMessage* m = nullptr;
    explicit Message(DBusMessage* message) : m(message) {}
    ~Message() {
        if (m) dbus_message_unref(m);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

// A private connection of our own: the portal is asked seldom, and libdbus's shared
// session connection keeps the bus address of the process's first use.
class SessionBus {
public:
    // Opens the connection and registers it with the bus. Registration assigns the unique name
    // from which expected_request_path builds the signal path, so it has to succeed before any
    // request. On false the destructor still cleans up a connection that opened but did not
    // register.
    bool connect() {
        const std::string address = session_bus_address();
        if (address.empty()) return false;
        ErrorBox error;
        conn_ = dbus_connection_open_private(address.c_str(), &error.e);
        if (!conn_) return false;
        // With this flag on, libdbus may end the whole process when the bus goes away.
        dbus_connection_set_exit_on_disconnect(conn_, FALSE);
        return dbus_bus_register(conn_, &error.e) != 0;
    }
    ~SessionBus() {
        if (conn_) {
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    DBusConnection* get() const { return conn_; }

private:
    // The environment's address wins; otherwise the socket named bus in an absolute
    // XDG_RUNTIME_DIR is used if it exists. An empty result makes connect() give up: with
    // XDG_RUNTIME_DIR=/run/user/1000 the address becomes unix:path=/run/user/1000/bus.
    static std::string session_bus_address() {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
        // Where systemd's user bus lives; never autolaunch a bus for a dialog.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
            const std::string socket = std::string(runtime) + "/bus";
            if (::access(socket.c_str(), F_OK) == 0) return "unix:path=" + socket;
        }
        return {};
    }

    DBusConnection* conn_ = nullptr;
};

// libdbus takes the address of the value, which for a string means the address of the char
// pointer, and copies the text into the message.
bool put_string(DBusMessageIter* iter, const std::string& value) {
    const char* text = value.c_str();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &text);
}

bool put_bool(DBusMessageIter* iter, bool value) {
    // D-Bus booleans are 32 bits wide here; passing the address of a one-byte bool would make
    // libdbus read past it.
    const dbus_bool_t flag = value ? TRUE : FALSE;
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &flag);
}

// A NUL-terminated byte string, as the portal wants paths.
bool put_path_bytes(DBusMessageIter* iter, const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::vector<unsigned char> bytes(text.begin(), text.end());
    // The terminator is part of the array: "/tmp" is sent as five bytes.
    bytes.push_back(0);
    DBusMessageIter array;
    const unsigned char* data = bytes.data();
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array)) return false;
    const bool ok = dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, static_cast<int>(bytes.size()));
    // The container is closed even after a failed append, and both results must be good.
    return dbus_message_iter_close_container(iter, &array) && ok;
}

// a(sa(us)): each filter's name with its glob patterns (kind 0).
bool put_filters(DBusMessageIter* iter, const std::vector<FileChooserRequest::Filter>& filters) {
    DBusMessageIter list;
    // The signature given for an array is that of one element, without the leading "a". Structs
    // get nullptr because their signature follows from what is appended. A filter "WAV" with
    // "*.wav" and "*.WAV" becomes ("WAV", [(0, "*.wav"), (0, "*.WAV")]).
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "(sa(us))", &list)) return false;
    bool ok = true;
    for (const auto& filter : filters) {
        DBusMessageIter entry, patterns, pattern;
        // Each step runs only if those before it succeeded, since a failed open leaves the inner
        // iterator unusable for the steps that follow.
        ok = ok && dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
        ok = ok && put_string(&entry, filter.name);
        ok = ok && dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "(us)", &patterns);
        for (const std::string& glob : filter.globs) {
            ok = ok && dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
            const dbus_uint32_t glob_kind = 0;
            ok = ok && dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &glob_kind);
            ok = ok && put_string(&pattern, glob);
            ok = ok && dbus_message_iter_close_container(&patterns, &pattern);
        }
        ok = ok && dbus_message_iter_close_container(&entry, &patterns);
        ok = ok && dbus_message_iter_close_container(&list, &entry);
        if (!ok) break;
    }
    return dbus_message_iter_close_container(iter, &list) && ok;
}

// One "{sv}" entry whose variant `fill` writes.
template <typename Fill>
bool put_entry(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
    DBusMessageIter item, variant;
    if (!dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &item)) return false;
    bool ok = dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &key) &&
              dbus_message_iter_open_container(&item, DBUS_TYPE_VARIANT, signature, &variant);
    ok = ok && fill(&variant);
    ok = ok && dbus_message_iter_close_container(&item, &variant);
    return dbus_message_iter_close_container(dict, &item) && ok;
}

bool put_options(DBusMessageIter* args, const FileChooserRequest& request, const std::string& token) {
    DBusMessageIter dict;
    if (!dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict)) return false;
    // This has to be the same token that went into expected_request_path; otherwise the
    // subscription made beforehand listens on the wrong path.
    bool ok = put_entry(&dict, "handle_token", "s", [&](DBusMessageIter* v) { return put_string(v, token); });
    ok = ok && put_entry(&dict, "modal", "b", [](DBusMessageIter* v) { return put_bool(v, true); });
    // These two options belong to OpenFile only, just as current_name below goes only with
    // SaveFile.
    if (!request.save) {
        ok = ok && put_entry(&dict, "multiple", "b", [](DBusMessageIter* v) { return put_bool(v, false); });
        ok = ok && put_entry(&dict, "directory", "b",
                                 [&](DBusMessageIter* v) { return put_bool(v, request.directory); });
    }
    if (!request.filters.empty()) {
        ok = ok && put_entry(&dict, "filters", "a(sa(us))",
                                 [&](DBusMessageIter* v) { return put_filters(v, request.filters); });
    }
    if (request.save && request.current_name) {
        ok = ok && put_entry(&dict, "current_name", "s",
                                 [&](DBusMessageIter* v) { return put_string(v, *request.current_name); });
    }
    if (request.current_folder) {
        ok = ok && put_entry(&dict, "current_folder", "ay",
                                 [&](DBusMessageIter* v) { return put_path_bytes(v, *request.current_folder); });
    }
    return dbus_message_iter_close_container(args, &dict) && ok;
}

// The request object's path the portal will use for our token: the unique name
// without its ':' and with '.' as '_'.
std::string expected_request_path(const char* unique_name, const std::string& token) {
    std::string sender = unique_name ? unique_name : "";
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

std::string response_match(const std::string& path) {
    return "type='signal',interface='" + std::string(request_interface) + "',member='Response',path='" + path + "'";
}

std::string next_token() {
    // The atomic counter gives concurrent dialogs different tokens, and the process id separates
    // processes. Only letters, digits and underscores occur, because the token becomes an element
    // of an object path.
    static std::atomic<unsigned> counter{0};
    return "tessarvolind_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1) + 1);
}

// The first of the response's "uris", when the player chose one.
std::optional<std::filesystem::path> chosen_path(DBusMessage* signal) {
    DBusMessageIter args;
    if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
        return std::nullopt;
    }
    dbus_uint32_t response = 2;
    dbus_message_iter_get_basic(&args, &response);
    // Response code 0 means the user confirmed; other codes end here as no choice, before the
    // results are looked at.
    if (response != 0 || !dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    DBusMessageIter dict;
    for (dbus_message_iter_recurse(&args, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
        DBusMessageIter item, variant, uris;
        dbus_message_iter_recurse(&dict, &item);
        if (dbus_message_iter_get_arg_type(&item) != DBUS_TYPE_STRING) continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&item, &key);
        // Keys other than "uris" are skipped, as the results may carry further entries in any
        // order.
        if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&item)) continue;
        dbus_message_iter_recurse(&item, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING) {
            return std::nullopt;
        }
        dbus_message_iter_recurse(&variant, &uris);
        // An empty array has no current element, so its iterator reports another type and the
        // answer is none.
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) return std::nullopt;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // `uri` points into the message, so it is decoded into a path of its own while the caller
        // still holds that message.
        return path_from_file_uri(uri);
    }
    return std::nullopt;
}

// The portal left the bus: its dialog is gone with it.
bool portal_vanished(DBusMessage* message) {
    if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return false;
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                               DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID)) {
        return false;
    }
    // The signal also reports a service starting or changing hands. Only an empty new owner means
    // that nobody holds the name any more: ("" to ":1.9") is a start and is ignored, (":1.9" to
    // "") is the loss.
    return std::strcmp(name, portal_service) == 0 && *new_owner == '\0';
}

// Returns -1 for a character that is not a hex digit, which the URI decoder uses to reject the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text. In "/a%2" the percent sign is at 2 and the size is
        // 4, so 2 + 2 >= 4 rejects it.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hex_value(rest[i + 1]);
        const int low = hex_value(rest[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // "%20" gives 2 * 16 + 0 = 32, a space. Bytes above 127 pass through unchanged, so a
        // multi-byte UTF-8 character is rebuilt from its separate escapes.
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return std::filesystem::path(path);
}

namespace {

constexpr int cancel_poll_ms = 100;
// Short: a portal that does not answer must not hold up an editor that is closing.
constexpr int close_timeout_ms = 2000;

// Takes the dialog off the screen: Request.Close on the request's object.
void close_request(DBusConnection* conn, const std::string& handle) {
    Message call(dbus_message_new_method_call(portal_service, handle.c_str(), request_interface, "Close"));
    if (!call.m) return;
    ErrorBox error;
    Message reply(dbus_connection_send_with_reply_and_block(conn, call.m, close_timeout_ms, &error.e));
}

}  // namespace

FileChooserAnswer ask_file_chooser_portal(const FileChooserRequest& request,
                                          std::optional<std::chrono::milliseconds> answer_limit,
                                          const std::atomic<bool>* cancelled) {
    const bool limited = answer_limit.has_value();
    // The limit counts from here, so connecting and registering the request use up part of it.
    // Without a limit the value is meaningless and is not consulted.
    const auto deadline = std::chrono::steady_clock::now() + answer_limit.value_or(std::chrono::milliseconds(0));
    // Declared before the messages, so that it is destroyed after them.
    SessionBus bus;
    if (!bus.connect()) return {};
    DBusConnection* conn = bus.get();

    // Listen before asking, so that a quick answer is not missed.
    const std::string token = next_token();
    std::string handle = expected_request_path(dbus_bus_get_unique_name(conn), token);
    {
        ErrorBox error;
        // Passing an error makes this call wait for the bus to confirm the rule, so the
        // subscription is in force before the request goes out.
        dbus_bus_add_match(conn, response_match(handle).c_str(), &error.e);
        if (dbus_error_is_set(&error.e)) return {};
        const std::string owner_match = "type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS
                                        "',member='NameOwnerChanged',arg0='" +
                                        std::string(portal_service) + "'";
        dbus_bus_add_match(conn, owner_match.c_str(), &error.e);
        if (dbus_error_is_set(&error.e)) return {};
    }

    Message call(dbus_message_new_method_call(portal_service, portal_path, chooser_interface,
                                              request.save ? "SaveFile" : "OpenFile"));
    if (!call.m) return {};
    DBusMessageIter args;
    dbus_message_iter_init_append(call.m, &args);
    // No parent window handle: the dialog is modal to nothing we could name.
    if (!put_string(&args, "") || !put_string(&args, request.title) || !put_options(&args, request, token)) return {};

    ErrorBox error;
    Message reply(dbus_connection_send_with_reply_and_block(conn, call.m, call_timeout_ms, &error.e));
    // No reply covers a missing portal, a refused call and the timeout alike; `reached` stays
    // false, so the caller can turn to another dialog.
    if (!reply.m) return {};
    const char* returned = nullptr;
    if (!dbus_message_get_args(reply.m, nullptr, DBUS_TYPE_OBJECT_PATH, &returned, DBUS_TYPE_INVALID)) return {};
    if (handle != returned) {
        // Older portals pick their own path.
        handle = returned;
        ErrorBox match_error;
        dbus_bus_add_match(conn, response_match(handle).c_str(), &match_error.e);
    }

    // From here on the portal has accepted the request, so each return reports it as reached, and
    // no second dialog need be shown.
    FileChooserAnswer answer{true, std::nullopt};
    for (;;) {
        // The queue is emptied before waiting, because the answer may have arrived while the
        // blocking call above was reading. Waiting first could then sleep on an answer already
        // received.
        while (DBusMessage* raw = dbus_connection_pop_message(conn)) {
            Message message(raw);
            if (dbus_message_is_signal(message.m, request_interface, "Response") &&
                handle == (dbus_message_get_path(message.m) ? dbus_message_get_path(message.m) : "")) {
                answer.path = chosen_path(message.m);
                return answer;
            }
            if (portal_vanished(message.m)) return answer;
        }
        // Checked after the queue, so an answer that has already arrived wins over a cancel.
        if (cancelled != nullptr && cancelled->load(std::memory_order_acquire)) {
            close_request(conn, handle);
            return answer;
        }
        // -1 waits without a limit. With 5000 ms left the wait is 1000 ms, or 100 ms when a cancel
        // flag is watched; with 30 ms left it is 30 ms in both cases.
        int wait_ms = -1;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return answer;
            wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
        }
        if (cancelled != nullptr) wait_ms = wait_ms < 0 ? cancel_poll_ms : std::min(wait_ms, cancel_poll_ms);
        // Reads into the queue without dispatching, which leaves the messages for the pop at the
        // top of the loop.
        if (!dbus_connection_read_write(conn, wait_ms)) return answer;  // the bus went away
    }
}

}  // namespace tv::app

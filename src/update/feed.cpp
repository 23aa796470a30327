/*
 * Asks the update service for the latest release and turns the reply into an offer, an empty
 * result for no update, or a text for the user. fetch_latest_release builds the query, gathers the
 * body up to a fixed limit and passes it to check_release_consistency. That function parses the
 * JSON, compares it with what was asked and rebuilds the file name and address it expects. A reply
 * that breaks a rule is refused whole with one common text, so a returned record has passed all
 * the checks.
 */
#include "update/feed.hpp"

#include "update/http_client.hpp"
#include "update/semver.hpp"
#include "update/strict_json.hpp"

#include <array>
#include <span>

namespace tv::update {

namespace {

using nlohmann::json;

// Rows stand in the order of the UpdatePlatform values, since platform_info uses the value as an
// index. The first three columns are compared with the record; the last ends the file name.
constexpr std::array<PlatformInfo, 3> kPlatforms{{
    {"linux-x64", "x86_64", "appimage", "linux-x64.AppImage"},
    {"windows-x64", "x86_64", "nsis", "windows-x64-setup.exe"},
    {"macos-universal", "universal", "dmg", "macos-universal.dmg"},
}};

// Holds the reply's fields as read, with only their types checked. An empty download means the key
// was missing or null.
struct Reply {
    std::string product;
    std::string current_version;
    std::string latest_version;
    std::string channel;
    bool update_available = false;
    std::optional<Download> download;
};

// Reads a record given as an object (any key order, unknown keys skipped) or as an array of its
// values in table order. Each field reader returns false on a wrong type.
class RecordReader {
public:
    // Keeps a reference to the value and a view of the keys, so both must outlive the reader.
    RecordReader(const json& value, std::span<const char* const> keys) : value_(value), keys_(keys) {}

    // Call this before field(): it proves that an array has a value for each index. Keys missing
    // from an object show up later, as null fields.
    bool shape_ok() const {
        if (value_.is_object()) return true;
        return value_.is_array() && value_.size() == keys_.size();
    }

    // Null when the key is missing from an object.
    const json* field(std::size_t index) const {
        if (value_.is_array()) return &value_[index];
        auto found = value_.find(keys_[index]);
        return found == value_.end() ? nullptr : &*found;
    }

    bool text(std::size_t index, std::string& out) const {
        const json* v = field(index);
        if (v == nullptr || !v->is_string()) return false;
        out = v->get<std::string>();
        return true;
    }

private:
    const json& value_;
    std::span<const char* const> keys_;
};

std::optional<Download> read_download(const json& value) {
    // The numbers passed to field() and text() below are positions in this table, so a new key in
    // the middle shifts them and the array form alike.
    static constexpr const char* kKeys[] = {"version", "fileName", "size", "sha256", "url", "platform", "arch", "kind"};
    RecordReader record(value, kKeys);
    if (!record.shape_ok()) return std::nullopt;
    Download download;
    const json* size = record.field(2);
    // The size must be a whole, non-negative JSON number: -1, 1.5 and "5" are refused.
    if (!record.text(0, download.version) || !record.text(1, download.file_name) || size == nullptr ||
        !size->is_number_unsigned() || !record.text(3, download.sha256) || !record.text(4, download.url) ||
        !record.text(5, download.platform) || !record.text(6, download.arch) || !record.text(7, download.kind)) {
        return std::nullopt;
    }
    download.size = size->get<std::uint64_t>();
    return download;
}

std::optional<Reply> read_reply(std::string_view body) {
    auto document = parse_strict_json(body);
    if (!document) return std::nullopt;
    static constexpr const char* kKeys[] = {"product", "currentVersion", "latestVersion", "channel", "updateAvailable",
                                            "download"};
    RecordReader record(*document, kKeys);
    if (!record.shape_ok()) return std::nullopt;
    Reply reply;
    const json* available = record.field(4);
    if (!record.text(0, reply.product) || !record.text(1, reply.current_version) ||
        !record.text(2, reply.latest_version) || !record.text(3, reply.channel) || available == nullptr ||
        !available->is_boolean()) {
        return std::nullopt;
    }
    reply.update_available = available->get<bool>();
    const json* download = record.field(5);
    // Null counts as no download, which the array form needs because it cannot leave a place out.
    // A malformed record fails the whole reply instead of passing for no update.
    if (download != nullptr && !download->is_null()) {
        reply.download = read_download(*download);
        if (!reply.download) return std::nullopt;
    }
    return reply;
}

// The accepted characters need no escaping in an address and cannot add a folder level to the path
// or file name built from them.
bool is_product_identifier(std::string_view product) {
    if (product.empty()) return false;
    for (char c : product) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Upper case is refused because staged files are later compared with a lower-case digest as text.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

FeedResult inconsistent() { return tv::unexpected(std::string(kInconsistentReleaseText)); }

}  // namespace

// The index is not checked, so the value must be one of the enumerators.
const PlatformInfo& platform_info(UpdatePlatform platform) { return kPlatforms[static_cast<std::size_t>(platform)]; }

// Works byte by byte, as unsigned values so the shift gives an index from 0 to 15. "1.0+b 1"
// becomes "1.0%2Bb+1".
std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

FeedResult check_release_consistency(std::string_view product, std::string_view current_version,
                                     UpdatePlatform platform, std::string_view body, const UpdateConfig& config) {
    const auto reply = read_reply(body);
    if (!reply) return inconsistent();
    const auto latest = parse_semver(reply->latest_version);
    if (!latest) return inconsistent();
    const auto current = parse_semver(current_version);
    if (!current) return inconsistent();
    if (!is_product_identifier(product)) return inconsistent();
    // The service has to echo the product and version that were asked about; the version is
    // compared as text, not by precedence.
    if (reply->product != product || reply->channel != "stable" || reply->current_version != current_version) {
        return inconsistent();
    }
    // The stable channel takes plain versions only: 1.2.0-rc.1 and 1.2.0+5 are both refused.
    if (!latest->pre.empty() || !latest->build.empty()) return inconsistent();

    // Either sign counts as an offer, so a half-made one is not mistaken for no update. An offer
    // of a version that is not newer is a contradiction.
    const bool offer = reply->download.has_value() || reply->update_available;
    const bool newer = compare_precedence(*latest, *current) > 0;
    if (!newer) {
        if (offer) return inconsistent();
        return std::optional<Download>{};
    }
    // A newer version without an offer is a valid answer: current 1.2.0, latest 1.3.0, flag false
    // and no record gives an empty result.
    if (!offer) return std::optional<Download>{};
    if (!reply->download) return inconsistent();

    const Download& record = *reply->download;
    const PlatformInfo& info = platform_info(platform);
    const std::string product_text(product);
    // Built from the request and the parsed version, not from the record. Product "app" at 1.3.0
    // for Linux gives "app-1.3.0-linux-x64.AppImage".
    const std::string expected_name = product_text + "-" + to_string(*latest) + "-" + std::string(info.asset_name);
    const std::string download_url = config.download_base + "/downloads/" + product_text + "/" + expected_name;
    // Linux may also use the repairs address, which contains the digest. That digest's form is
    // checked in the condition below, so a match here is not enough by itself.
    const bool url_ok =
        record.url == download_url ||
        (platform == UpdatePlatform::LinuxX64 &&
         record.url == config.download_base + "/repairs/" + product_text + "/" + reply->latest_version + "/" +
                           record.sha256 + "/" + expected_name);
    // Both the flag and the record are needed by now. Sizes from 1 to 4294967296 bytes (4 GiB)
    // pass, both ends included.
    if (!reply->update_available || record.version != reply->latest_version || record.file_name != expected_name ||
        !url_ok || record.platform != info.platform || record.kind != info.kind || record.arch != info.arch ||
        record.size < 1 || record.size > 4294967296ULL || !is_lower_hex_digest(record.sha256)) {
        return inconsistent();
    }
    return std::optional<Download>{record};
}

FeedResult fetch_latest_release(std::string_view product, std::string_view current_version, UpdatePlatform platform,
                                const UpdateConfig& config) {
    auto client = build_http_client(config);
    if (!client) return tv::unexpected(client.error());
    const PlatformInfo& info = platform_info(platform);
    // The version must be encoded: a bare "+" in a query reads as a space, so 1.2.0+5 is sent as
    // 1.2.0%2B5.
    const std::string url = config.service_base + "/api/products/" + std::string(product) + "/updates/latest?" +
                            "currentVersion=" + form_urlencode(current_version) +
                            "&platform=" + form_urlencode(info.platform) + "&arch=" + form_urlencode(info.arch) +
                            "&channel=stable";

    std::string body;
    std::string stop_text;
    auto on_head = [&](const ResponseHead& head) {
        // Other statuses go on, and their body then has to pass the consistency check.
        if (head.status >= 400 && head.status <= 599) {
            stop_text = status_error_text(head, url);
            return Flow::Stop;
        }
        return Flow::Continue;
    };
    auto on_chunk = [&](std::string_view chunk) {
        // Tested before appending, so the body never grows beyond the limit: 131000 bytes held
        // plus a chunk of 100 is more than 131072 and stops.
        if (body.size() + chunk.size() > kFeedBodyLimit) {
            stop_text = std::string(kFeedTooLargeText);
            return Flow::Stop;
        }
        body.append(chunk);
        return Flow::Continue;
    };
    // The whole exchange has a time limit here, unlike the release download, which passes none.
    auto sent = client->get(url, config.feed_total_timeout, on_head, on_chunk);
    // When a handler stopped the transfer, the failure carries no text of its own, so the one the
    // handler left is used.
    if (!sent) return tv::unexpected(sent.error().stopped_by_caller ? stop_text : sent.error().text);
    return check_release_consistency(product, current_version, platform, body, config);
}

}  // namespace tv::update

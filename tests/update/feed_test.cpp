/*
 * Checks how a reply about the latest release is judged and how it is fetched. The
 * ReleaseConsistency tests work on text: reply() builds a JSON reply that passes, a test changes
 * parts of it, and judge() hands the dumped text to check_release_consistency. The FeedTest tests
 * script a server reply under a scenario name, aim the configuration at it, call
 * fetch_latest_release and then read what the server or proxy logged. Both functions end in one of
 * three ways: an error text, a success without a release, or a success holding one. So the tests
 * check the outer value before they open the inner one.
 */
#include "update/feed.hpp"

#include "update_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tv::update {
namespace {

using nlohmann::json;
using test::UpdaterTest;

// Sixty-four lower-case hex digits, the written length of a SHA-256. The refused cases below miss
// this form by one digit or by letter case.
const std::string kDigest(64, 'a');

// The two bases differ, so a download address that matches does so because of the download base
// and not the service base.
UpdateConfig offline_config() {
    UpdateConfig config;
    config.service_base = "https://service.test";
    config.download_base = "https://dl.test";
    return config;
}

// The version goes into the version field, the file name and the end of the url, so these agree
// with one another. A test that wants a mismatch overwrites one of them afterwards.
json record(const std::string& base, const std::string& version = "0.2.0") {
    const std::string name = "tessarvolind-" + version + "-linux-x64.AppImage";
    return {{"version", version},         {"fileName", name},       {"size", 1234},
            {"sha256", kDigest},          {"url", base + "/downloads/tessarvolind/" + name},
            {"platform", "linux-x64"},   {"arch", "x86_64"},       {"kind", "appimage"}};
}

// Always makes an offer: updateAvailable is true and a download is present. A consistent reply
// without an update therefore needs both changed. The current version must equal the one given to
// judge(), because the reply has to echo the version that asked.
json reply(const std::string& base, const std::string& current = "0.1.14", const std::string& latest = "0.2.0") {
    return {{"product", "tessarvolind"}, {"currentVersion", current}, {"latestVersion", latest},
            {"channel", "stable"},       {"updateAvailable", true},   {"download", record(base, latest)}};
}

// The defaults match those of reply(), so an unchanged reply passes and a test names just the
// argument it varies.
FeedResult judge(const std::string& body, const std::string& current = "0.1.14",
                 UpdatePlatform platform = UpdatePlatform::LinuxX64, const std::string& product = "tessarvolind") {
    return check_release_consistency(product, current, platform, body, offline_config());
}

TEST(ReleaseConsistency, AcceptsAGoodOfferExactlyAsReceived) {
    auto result = judge(reply("https://dl.test").dump());
    ASSERT_TRUE(result.has_value()) << result.error();
    // ASSERT and not EXPECT, because the lines below open the inner optional and must not run when
    // it is empty.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->file_name, "tessarvolind-0.2.0-linux-x64.AppImage");
    EXPECT_EQ((*result)->size, 1234u);
    EXPECT_EQ((*result)->url, "https://dl.test/downloads/tessarvolind/tessarvolind-0.2.0-linux-x64.AppImage");

    // The same records as arrays of their values, with unknown keys elsewhere skipped.
    json r = reply("https://dl.test");
    json d = r["download"];
    // The values are placed by hand in the order the fields are read. Looping over the object
    // would not give that order, since nlohmann::json keeps object keys sorted by name.
    json array_form = json::array({"tessarvolind", "0.1.14", "0.2.0", "stable", true,
                                   json::array({d["version"], d["fileName"], d["size"], d["sha256"], d["url"],
                                                d["platform"], d["arch"], d["kind"]})});
    // White space before and after the document is allowed. Other text after it is refused, as the
    // " x" case further down shows.
    auto from_array = judge("  " + array_form.dump() + "\n");
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    EXPECT_EQ(**from_array, **result);
    // Unknown keys are tried at both levels, in the reply itself and in its download record.
    r["extra"] = {1, 2};
    r["download"]["mirror"] = "x";
    EXPECT_TRUE(judge(r.dump()).has_value());
}

TEST(ReleaseConsistency, NoUpdateCases) {
    json same = reply("https://dl.test", "0.1.14", "0.1.14");
    same["updateAvailable"] = false;
    same["download"] = nullptr;
    // A missing download key counts the same as a null one.
    json without_download = same;
    without_download.erase("download");
    // Here the latest version 0.2.0 is above the running 0.1.14 but is not offered. That is a
    // valid answer meaning no update, so the flag decides and not the version numbers alone.
    json newer_not_offered = reply("https://dl.test");
    newer_not_offered["updateAvailable"] = false;
    newer_not_offered["download"] = nullptr;
    for (const json& body : {same, without_download, newer_not_offered}) {
        auto result = judge(body.dump());
        ASSERT_TRUE(result.has_value()) << body.dump() << ": " << result.error();
        EXPECT_FALSE(result->has_value()) << body.dump();
    }
    // A release candidate is older than its release.
    auto rc = judge(reply("https://dl.test", "0.2.0-rc.1").dump(), "0.2.0-rc.1");
    ASSERT_TRUE(rc.has_value()) << rc.error();
    EXPECT_TRUE(rc->has_value());
}

// Starts from a good reply for each case, spoils it and expects the one fixed error text. As that
// text does not tell the causes apart, the what field is what identifies a failing case.
TEST(ReleaseConsistency, RefusesInconsistentReplies) {
    const std::string base = "https://dl.test";
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        // These three go to judge() and not into the reply. The "v0.1.14" and "Tessarvolind" cases
        // set the same value on both sides, so the echo matches and the form of the value is left
        // as the reason to refuse.
        std::string current = "0.1.14";
        UpdatePlatform platform = UpdatePlatform::LinuxX64;
        std::string product = "tessarvolind";
    };
    // The size 4294967297 is 2^32 + 1, one more than the largest size accepted in a later test.
    // The beta case also withdraws the offer, so without its prerelease version it would be an
    // ordinary reply with no update.
    std::vector<Case> cases = {
        {"size -1", [](json& r) { r["download"]["size"] = -1; }},
        {"size 0", [](json& r) { r["download"]["size"] = 0; }},
        {"size above 2^32", [](json& r) { r["download"]["size"] = 4294967297ULL; }},
        {"size as text", [](json& r) { r["download"]["size"] = "1234"; }},
        {"size as float", [](json& r) { r["download"]["size"] = 1234.0; }},
        {"upper-case sha256", [](json& r) { r["download"]["sha256"] = std::string(64, 'A'); }},
        {"short sha256", [](json& r) { r["download"]["sha256"] = std::string(63, 'a'); }},
        {"missing updateAvailable", [](json& r) { r.erase("updateAvailable"); }},
        {"missing kind", [](json& r) { r["download"].erase("kind"); }},
        {"beta latest", [](json& r) { r["latestVersion"] = "0.2.0-beta.1"; r["updateAvailable"] = false; r["download"] = nullptr; }},
        {"latest with build", [](json& r) { r["latestVersion"] = "0.2.0+7"; }},
        {"echo with a space", [](json& r) { r["currentVersion"] = "0.1.14 "; }},
        {"other product", [](json& r) { r["product"] = "other"; }},
        {"other channel", [](json& r) { r["channel"] = "beta"; }},
        {"offer without download", [](json& r) { r["download"] = nullptr; }},
        {"download but not available", [](json& r) { r["updateAvailable"] = false; }},
        {"same version with download", [](json& r) { r["latestVersion"] = "0.1.14"; }, "0.1.14"},
        {"older latest offered", [](json& r) { r["latestVersion"] = "0.1.13"; }},
        {"record version differs", [](json& r) { r["download"]["version"] = "0.2.1"; }},
        {"file name differs", [](json& r) { r["download"]["fileName"] = "../../evil"; }},
        {"url on another host", [](json& r) { r["download"]["url"] = "https://evil.test/downloads/tessarvolind/tessarvolind-0.2.0-linux-x64.AppImage"; }},
        {"url as a local file", [](json& r) { r["download"]["url"] = "file:///etc/passwd"; }},
        {"arch differs", [](json& r) { r["download"]["arch"] = "arm64"; }},
        {"platform differs", [](json& r) { r["download"]["platform"] = "linux-arm64"; }},
        {"current not a version", [](json& r) { r["currentVersion"] = "v0.1.14"; }, "v0.1.14"},
        {"upper-case product", [](json& r) { r["product"] = "Tessarvolind"; }, "0.1.14", UpdatePlatform::LinuxX64, "Tessarvolind"},
        {"repairs for windows", [base](json& r) {
             // Name, platform and kind are changed together to suit Windows, which leaves the
             // repairs address as the odd part. The same form of address is accepted for Linux in
             // the next test.
             r["download"] = record(base);
             r["download"]["fileName"] = "tessarvolind-0.2.0-windows-x64-setup.exe";
             r["download"]["platform"] = "windows-x64";
             r["download"]["kind"] = "nsis";
             r["download"]["url"] = base + "/repairs/tessarvolind/0.2.0/" + kDigest + "/tessarvolind-0.2.0-windows-x64-setup.exe";
         }, "0.1.14", UpdatePlatform::WindowsX64},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one change cannot leak into the next.
        json r = reply(base);
        c.change(r);
        auto result = judge(r.dump(), c.current, c.platform, c.product);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), kInconsistentReleaseText) << c.what;
    }
    const std::string good = reply(base).dump();
    // Covers cut-off text, empty text, the wrong kind of value and trailing text. The seventh
    // entry drops the opening brace of the good reply and puts a new start before it, which
    // repeats the product key; JSON syntax allows that, so refusing it takes a check of its own.
    // The last entry is an array of five values: the array form needs its sixth, the download,
    // although the object form may omit it.
    const std::string broken[] = {"{", "", "null", "[]", good + " x", good.substr(0, good.size() - 1),
                                  "{\"product\":\"tessarvolind\",\"product\":\"tessarvolind\"," + good.substr(1),
                                  json::array({"tessarvolind", "0.1.14", "0.2.0", "stable", true}).dump()};
    for (const std::string& body : broken) {
        auto result = judge(body);
        ASSERT_FALSE(result.has_value()) << body;
        EXPECT_EQ(result.error(), kInconsistentReleaseText) << body;
    }
}

// A repair address carries the version and the digest as path segments before the file name. The
// size 4294967296 is exactly 2^32, so the limit is inclusive and the size must be held in more
// than 32 bits.
TEST(ReleaseConsistency, AcceptsTheRepairAddressForLinuxAndSizeUpToFourGiB) {
    json r = reply("https://dl.test");
    r["download"]["url"] = "https://dl.test/repairs/tessarvolind/0.2.0/" + kDigest + "/tessarvolind-0.2.0-linux-x64.AppImage";
    r["download"]["size"] = 4294967296ULL;
    auto result = judge(r.dump());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->has_value());
}

TEST(FormUrlEncode, EncodesLikeAForm) {
    EXPECT_EQ(form_urlencode("a-Z_0.9*"), "a-Z_0.9*");
    // A space becomes a plus sign, so a real plus must become %2B or it would be read back as a
    // space; versions with build metadata contain one. The letter é is two bytes in UTF-8 and
    // gives two escapes, %C3%A9.
    EXPECT_EQ(form_urlencode("1.0 beta+x/é&="), "1.0+beta%2Bx%2F%C3%A9%26%3D");
}

class FeedTest : public UpdaterTest {};

TEST_F(FeedTest, AsksTheServiceAndJudgesItsReply) {
    const std::string name = scenario();
    // The download url is built from the scenario's own base, which has to agree with the download
    // base in config(name) for the offer to pass.
    script(name, {{"status", 200}, {"body", reply(base(name)).dump()}});
    auto result = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->version, "0.2.0");
    auto lines = requests(name);
    ASSERT_EQ(lines.size(), 1u);
    // Compares the whole request line, so the order of the query parameters is fixed too.
    EXPECT_EQ(lines[0], "/s/" + name +
                            "/api/products/tessarvolind/updates/latest?currentVersion=0.1.14&platform=linux-x64&arch=x86_64&channel=stable");
    const std::string log = request_log(name);
    EXPECT_NE(log.find("header accept: */*"), std::string::npos) << log;
    // These headers must be absent altogether, not merely empty.
    EXPECT_EQ(log.find("header user-agent"), std::string::npos) << log;
    EXPECT_EQ(log.find("header accept-encoding"), std::string::npos) << log;
}

TEST_F(FeedTest, ErrorStatusesEndWithTheClientsStatusText) {
    struct Case {
        int status;
        const char* kind;
    };
    // The kinds stop right after the number, so the wording that follows the status code is left
    // open.
    for (Case c : {Case{404, "client error (404"}, Case{503, "server error (503"}}) {
        const std::string name = scenario(std::to_string(c.status));
        // The body is a good reply, so the failure can come from the status alone. Each status has
        // its own scenario name, which keeps the two scripts apart.
        script(name, {{"status", c.status}, {"body", reply(base(name)).dump()}});
        auto result = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find(c.kind), std::string::npos) << result.error();
    }
}

TEST_F(FeedTest, ARedirectIsReadNotFollowed) {
    const std::string name = scenario();
    const std::string target = scenario("target");
    // The target would answer with a good offer, so following the redirect would show up both in
    // the result and in the target's request log.
    script(target, {{"status", 200}, {"body", reply(base(name)).dump()}});
    script(name, {{"status", 302}, {"headers", {{"Location", base(target) + "/x"}}}, {"body", "moved"}});
    auto result = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_FALSE(result.has_value());
    // A 302 is not treated as an error status like 404. Its body "moved" goes on to be judged, and
    // it fails there because it is not JSON.
    EXPECT_EQ(result.error(), kInconsistentReleaseText);
    EXPECT_TRUE(requests(target).empty());
}

TEST_F(FeedTest, BodySizeLimit) {
    const std::string name = scenario();
    std::string body = reply(base(name)).dump();
    // Spaces after the JSON are allowed, so the body can be filled up to exactly kFeedBodyLimit
    // bytes and still be a good reply. This shows that the limit itself is accepted.
    std::string padded = body + std::string(kFeedBodyLimit - body.size(), ' ');
    script(name, {{"status", 200}, {"body", padded}, {"pieces", 8192}});
    auto exact = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_TRUE(exact.has_value()) << exact.error();
    EXPECT_TRUE(exact->has_value());

    // One byte more than the limit. A chunked reply does not announce its length, so the excess
    // can be noticed only by counting while reading.
    script(name, {{"status", 200}, {"body", padded + " "}, {"length", "chunked"}, {"pieces", 8192}});
    auto over = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), kFeedTooLargeText);
}

TEST_F(FeedTest, ATrickleThatOutlastsTheTotalLimitTimesOut) {
    const std::string name = scenario();
    // Steady bytes, so only the total limit can end it.
    script(name, {{"status", 200}, {"body", std::string(60, ' ')}, {"pieces", 1}, {"interval_s", 0.1}});
    UpdateConfig c = config(name);
    // Sixty bytes at 0.1 s each take about 6 s, well past this 1.5 s. The gaps between bytes stay
    // far below the 5 s read time-out, so that one cannot fire first.
    c.feed_total_timeout = std::chrono::milliseconds(1500);
    c.read_timeout = std::chrono::milliseconds(5000);
    auto result = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, c);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
}

TEST_F(FeedTest, UntilTheRequestIsUnderWayTheConnectTimeOutAppliesNotTheReadTimeOut) {
    // A listener that takes the connection but never answers the TLS greeting.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one; getsockname below reads it back for the
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Nothing calls accept. The kernel completes the TCP connection from the backlog by itself, so
    // the client gets through and then waits for a TLS answer that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    UpdateConfig c = config(scenario());
    c.service_base = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/s/silent";
    // The read time-out is much the shorter one. If it applied during the greeting, the call would
    // end after about 200 ms and miss the 1500 ms checked at the end; the total limit of 20 s is
    // far enough away to play no part.
    c.read_timeout = std::chrono::milliseconds(200);
    c.connect_timeout = std::chrono::milliseconds(1500);
    c.feed_total_timeout = std::chrono::milliseconds(20000);
    const auto start = std::chrono::steady_clock::now();
    auto result = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, c);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(listener);
    ASSERT_FALSE(result.has_value());
    const std::string& error = result.error();
    // Either wording of a time-out will do, but the next check rules out the message that belongs
    // to a read time-out.
    EXPECT_TRUE(error.find("timeout") != std::string::npos || error.find("timed out") != std::string::npos) << error;
    EXPECT_EQ(error.find("no data received"), std::string::npos) << error;
    EXPECT_GE(waited, c.connect_timeout);
}

TEST_F(FeedTest, RefusesAnUnknownAuthorityAndAWrongHost) {
    const std::string name = scenario();
    script(name, {{"status", 200}, {"body", reply(base(name)).dump()}});
    UpdateConfig unknown = config(name);
    // The default roots replace those of the fixture, so the server's certificate has no known
    // issuer.
    unknown.trusted_roots_pem = default_update_config().trusted_roots_pem;
    auto refused = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, unknown);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

    UpdateConfig wrong_host = config(name);
    // The same server under another name: the issuer is now known, but the certificate does not
    // match the host.
    wrong_host.service_base = "https://localhost:" + std::to_string(https_port()) + "/s/" + name;
    auto mismatch = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, wrong_host);
    ASSERT_FALSE(mismatch.has_value());
    // Covers both attempts so far. The handshake failed before a request was sent, so the server
    // logged none.
    EXPECT_TRUE(requests(name).empty());

    UpdateConfig plain = config(name);
    // Plain HTTP must fail as well and not serve as a way round the certificate checks.
    plain.service_base = "http://127.0.0.1:" + std::to_string(https_port()) + "/s/" + name;
    EXPECT_FALSE(fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, plain).has_value());
}

TEST_F(FeedTest, UsesTheProxyFromTheEnvironmentUnlessNoProxySaysOtherwise) {
    // Kept in a named variable so that it lasts until the end of the test and spans all the counts
    // below.
    const auto held = hold_proxy_log();
    const std::string name = scenario();
    script(name, {{"status", 200}, {"body", reply(base(name)).dump()}});
    const std::string connect_line = "CONNECT 127.0.0.1:" + std::to_string(https_port());
    // Counts how often the proxy was asked for a tunnel to the test server. The search resumes one
    // character after each match, and the loop ends at npos.
    auto count = [&] {
        const std::string log = proxy_log();
        std::size_t n = 0;
        for (std::size_t at = log.find(connect_line); at != std::string::npos; at = log.find(connect_line, at + 1)) ++n;
        return n;
    };
    // The log may hold earlier entries, so the checks compare with this number and not with zero.
    const std::size_t before = count();
    ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_port())).c_str(), 1);
    auto proxied = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_TRUE(proxied.has_value()) << proxied.error();
    EXPECT_EQ(count(), before + 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    auto direct = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, config(name));
    ASSERT_TRUE(direct.has_value()) << direct.error();
    // Still one more than at the start: the second request succeeded without passing through the
    // proxy.
    EXPECT_EQ(count(), before + 1);
}

}  // namespace
}  // namespace tv::update

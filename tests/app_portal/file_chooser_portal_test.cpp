#include "app/platform/desktop_file_dialogs.hpp"
#include "app/platform/file_chooser_portal.hpp"

#include "stand_in_zenity.hpp"
#include "tv_test/audio_daemons.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The dialogs against the fake portal of the CTest fixture, which answers this process
// from answers/PID.json and logs its calls to calls/PID.jsonl.
class PortalDialogs : public test::StandInZenity {
protected:
    void SetUp() override {
        StandInZenity::SetUp();
        const char* dir = std::getenv("TV_PORTAL_BUS_DIR");
        // The pid file is the sign that the fixture is up. GTEST_SKIP returns from SetUp here, so
        // the bus address stays untouched when no portal is there to answer.
        if (!dir || !fs::exists(fs::path(dir) / "portal" / "portal.pid")) {
            GTEST_SKIP() << "the portal bus fixture is not running";
        }
        state_ = fs::path(dir) / "portal";
        bus_.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (state_ / "bus_socket").string()).c_str());
        // The log is named by process id alone, so calls left under the same id would spoil the
        // counts and indexes the tests rely on.
        fs::remove(calls_file());
        fake_zenity("/from/zenity", 0);  // must never run while the portal answers
    }
    void TearDown() override {
        bus_.reset();
        // GoogleTest runs TearDown after a skipped SetUp too, when state_ is still empty. The
        // error-code overloads keep a failed removal from throwing.
        std::error_code ignored;
        fs::remove(answer_file(), ignored);
        fs::remove(calls_file(), ignored);
        StandInZenity::TearDown();
    }

    fs::path answer_file() const { return state_ / "answers" / (std::to_string(::getpid()) + ".json"); }
    fs::path calls_file() const { return state_ / "calls" / (std::to_string(::getpid()) + ".jsonl"); }
    // Writes the answer under a temporary name and renames it into place, so the portal sees
    // either the old answer or the whole new one. An answer stays valid for later calls until it
    // is replaced: the first test makes its export and import calls on one answer.
    void answer(std::uint32_t response, std::vector<std::string> uris = {}, bool early = false) const {
        const std::string text = json{{"response", response}, {"uris", uris}, {"early", early}}.dump();
        const fs::path temporary = answer_file().string() + ".new";
        write_file(temporary, text);
        fs::rename(temporary, answer_file());
    }
    // Parses one JSON object per line, in the order the portal logged them. A missing log reads as
    // an empty string and so gives an empty list.
    std::vector<json> calls() const {
        std::vector<json> lines;
        std::istringstream in(read_file(calls_file()));
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    // Every wait for the fake portal's answer is bounded.
    DesktopFileDialogs dialogs{std::chrono::seconds(20)};
    fs::path state_;
    // Optional, so that the override starts only once the portal is known to run and ends before
    // the base class tears down.
    std::optional<tv::test::ScopedEnv> bus_;
};

TEST_F(PortalDialogs, ThePortalSeesEachTitleFilterAndProposedName) {
    // The escapes decode byte by byte: %20 is a space, %23 is #, and the pair %C3%A9 is the UTF-8
    // form of U+00E9.
    answer(0, {"file:///tmp/with%20space/Lead%20it%23%C3%A9.tvpreset.json"});
    EXPECT_EQ(dialogs.export_rig_dialog("Lead it"), fs::path("/tmp/with space/Lead it#\u00e9.tvpreset.json"));
    EXPECT_TRUE(dialogs.import_rig_dialog());
    // An answer sent before the call's reply is not missed.
    answer(0, {"file:///srv/ir/Room.wav"}, true);
    EXPECT_EQ(dialogs.pick_cabinet_ir_file(), fs::path("/srv/ir/Room.wav"));
    // HOME points into the temporary folder, and the folder request is expected to start in this
    // Documents folder, so it has to exist before the call.
    fs::create_directories(base() / "home" / "Documents");
    answer(0, {"file:///srv/VST3"});
    EXPECT_EQ(dialogs.choose_plugin_folder_dialog(), fs::path("/srv/VST3"));
    EXPECT_TRUE(dialogs.available());
    EXPECT_FALSE(zenity_ran());

    const std::vector<json> seen = calls();
    // Fatal on a mismatch, because the checks below index entries 0 to 3.
    ASSERT_EQ(seen.size(), 4u);
    // The portal's filter form is a list of names, each with its (kind, pattern) pairs; kind 0
    // means a glob pattern.
    const json rig_filters = json::array({json::array({"Tessarvolind Preset", json::array({json::array({0, "*.json"})})})});

    EXPECT_EQ(seen[0]["method"], "SaveFile");
    EXPECT_EQ(seen[0]["parent"], "");
    EXPECT_EQ(seen[0]["title"], "Export Guitar Rig Preset (.tvpreset.json)");
    EXPECT_EQ(seen[0]["options"]["current_name"], "Lead it.tvpreset.json");
    EXPECT_EQ(seen[0]["options"]["filters"], rig_filters);
    EXPECT_EQ(seen[0]["options"]["modal"], true);
    EXPECT_TRUE(seen[0]["options"].contains("handle_token"));

    EXPECT_EQ(seen[1]["method"], "OpenFile");
    EXPECT_EQ(seen[1]["title"], "Import Guitar Rig Preset (.tvpreset.json)");
    EXPECT_EQ(seen[1]["options"]["filters"], rig_filters);
    EXPECT_EQ(seen[1]["options"]["directory"], false);
    EXPECT_FALSE(seen[1]["options"].contains("current_name"));

    EXPECT_EQ(seen[2]["method"], "OpenFile");
    EXPECT_EQ(seen[2]["title"], "Load Guitar Cabinet Impulse Response (.wav)");
    EXPECT_EQ(seen[2]["options"]["filters"],
              json::array({json::array({"WAV Impulse Response",
                                         json::array({json::array({0, "*.wav"}), json::array({0, "*.WAV"})})})}))
        << "both cases of the extension: a chooser matches them as written";

    EXPECT_EQ(seen[3]["method"], "OpenFile");
    EXPECT_EQ(seen[3]["title"], "Choose DAW VST3 Folder to Export Tessarvolind.vst3 (e.g. Documents\\VST3)");
    EXPECT_EQ(seen[3]["options"]["directory"], true);
    EXPECT_EQ(seen[3]["options"]["current_folder"], (base() / "home" / "Documents").string());
    EXPECT_FALSE(seen[3]["options"].contains("filters"));

    // Each request has a token of its own.
    EXPECT_NE(seen[0]["options"]["handle_token"], seen[1]["options"]["handle_token"]);
}

TEST_F(PortalDialogs, ACancelOrAFailureGivesNoPathAndNoZenity) {
    struct Case {
        std::uint32_t response;
        std::vector<std::string> uris;
    };
    const std::vector<Case> cases = {
        {1, {}},                           // the player cancelled
        {2, {}},                           // the portal failed
        {1, {"file:///tmp/ignored"}},      // a cancel never counts its uris
        {0, {}},                           // success without a choice
        {0, {"https://example.org/rig"}},  // not a local file
    };
    for (const Case& c : cases) {
        answer(c.response, c.uris);
        EXPECT_EQ(dialogs.import_rig_dialog(), std::nullopt) << c.response;
    }
    // One call per case: a retry after a cancel or failure would raise the count.
    EXPECT_EQ(calls().size(), cases.size());
    EXPECT_TRUE(dialogs.available());
    EXPECT_FALSE(zenity_ran());
}

TEST_F(PortalDialogs, AWaitWithALimitEndsWithoutAnAnswer) {
    // Written directly because answer() can't set the silent field; no call is reading the file
    // yet.
    write_file(answer_file(), R"({"silent": true})");
    FileChooserRequest request;
    request.title = "Never answered";
    const FileChooserAnswer outcome = ask_file_chooser_portal(request, std::chrono::milliseconds(300));
    // A portal that took the call but gave no answer still counts as reached, which keeps a
    // timeout apart from a missing portal.
    EXPECT_TRUE(outcome.reached);
    EXPECT_EQ(outcome.path, std::nullopt);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0]["title"], "Never answered");
}

TEST(FileUri, EscapesAreDecodedAndAnythingElseGivesNoPath) {
    struct Case {
        std::string uri;
        std::optional<fs::path> path;
    };
    // An empty host and localhost both mean this machine, while another host gives no path. Hex
    // digits work in either case, so %2f becomes a slash. A cut-off escape, a non-hex one and %00
    // each reject the whole URI.
    const std::vector<Case> cases = {
        {"file:///home/p/Rigs/Lead.tvpreset.json", fs::path("/home/p/Rigs/Lead.tvpreset.json")},
        {"file:///home/p/My%20Rigs/%E2%80%A2%25.json", fs::path("/home/p/My Rigs/\u2022%.json")},
        {"file://localhost/srv/a%2fb", fs::path("/srv/a/b")},
        {"file:///", fs::path("/")},
        {"file://otherhost/srv/x", std::nullopt},
        {"file:relative", std::nullopt},
        {"http:///srv/x", std::nullopt},
        {"file:///srv/bad%2", std::nullopt},
        {"file:///srv/bad%zz", std::nullopt},
        {"file:///srv/nul%00byte", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(path_from_file_uri(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace tv::app

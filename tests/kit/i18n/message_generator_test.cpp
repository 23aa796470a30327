// The build's phrase generator: a phrase file that does not match English stops the build.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These codes double as the file names under phrases/. English is not among them because its file
// has another shape, a plain list.
const char* const translation_codes[] = {"zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};

// The status stays -1 until the command has run, and source stays empty when the generator wrote
// no output, so a failed run can be inspected like a good one.
struct Generated {
    int status = -1;
    std::string log;
    std::string source;
};

// Each test fills a scratch directory with phrase files, runs the real CMake script on it in a
// child process, and judges the exit status, the log and the generated source.
class PhraseGenerator : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // directories. Clearing the path first removes what an aborted run with the same id may
        // have left.
        dir_ = fs::temp_directory_path() /
               ("tv-phrases-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "phrases");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& code, const json& content) {
        std::ofstream(dir_ / "phrases" / (code + ".json")) << content.dump(2);
    }
    // English and nine translations that match it.
    void write_valid() {
        // The braces decide the JSON type: nlohmann::json turns a list of strings into an array,
        // but a list of pairs that each start with a string into an object. So English becomes an
        // array of phrases and each translation a map from phrase to message.
        write("en", {{"phrases", {"Delay", "{value} dB", "Drop D"}}});
        for (const char* code : translation_codes) {
            write(code, {{"phrases", {{"Delay", std::string("Delay ") + code}, {"{value} dB", "{value} dB"},
                                      {"Drop D", "Drop D"}}}});
        }
    }
    Generated generate() {
        const fs::path out = dir_ / "phrases.cpp";
        const fs::path log = dir_ / "log.txt";
        // The paths are quoted in case they contain spaces. Standard error is redirected after
        // standard output, so CMake's error messages land in the same log.
        const std::string command = std::string("\"") + TV_CMAKE_COMMAND + "\" -DPHRASES_DIR=\"" +
                                    (dir_ / "phrases").string() + "\" -DOUTPUT=\"" + out.string() + "\" -P \"" +
                                    TV_MESSAGE_GENERATOR + "\" > \"" + log.string() + "\" 2>&1";
        Generated run;
        run.status = std::system(command.c_str());
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        run.log = text.str();
        if (fs::exists(out)) {
            std::stringstream source;
            source << std::ifstream(out).rdbuf();
            run.source = source.str();
        }
        return run;
    }

    fs::path dir_;
};

TEST_F(PhraseGenerator, MatchingFilesGiveOneTablePerLanguageWithEnglishAsItsOwnMessage) {
    write_valid();
    const Generated run = generate();
    ASSERT_EQ(run.status, 0) << run.log;
    // Generated rows are raw string literals with the delimiter tvmsg, so phrases need no
    // escaping. The English row repeats the phrase as its message.
    EXPECT_NE(run.source.find("{R\"tvmsg(Drop D)tvmsg\", R\"tvmsg(Drop D)tvmsg\"}"), std::string::npos);
    EXPECT_NE(run.source.find("{R\"tvmsg(Delay)tvmsg\", R\"tvmsg(Delay zh-Hant)tvmsg\"}"), std::string::npos);
    // The hyphen in zh-Hant cannot appear in a C++ identifier, so the table name carries an
    // underscore.
    EXPECT_NE(run.source.find("phrases_zh_Hant"), std::string::npos);
    EXPECT_NE(run.source.find("studio_phrase_tables"), std::string::npos);
}

TEST_F(PhraseGenerator, MismatchedFilesStopTheBuildNamingFileAndPhrase) {
    struct Case {
        const char* name;
        const char* code;
        json content;
        const char* said;
    };
    // Each case breaks one file in one way. The misspelt case still has three phrases, so a count
    // alone would pass it; only comparing keys shows that "Drop d" is not "Drop D". The extra case
    // has four against three and is reported by count.
    const Case cases[] = {
        {"missing", "de", {{"phrases", {{"Delay", "Verzögerung"}, {"{value} dB", "{value} dB"}}}}, "Drop D"},
        {"extra", "fr",
         {{"phrases", {{"Delay", "Délai"}, {"{value} dB", "{value} dB"}, {"Drop D", "Drop D"}, {"Tone", "Tonalité"}}}},
         "4 phrases, English has 3"},
        {"misspelt", "es", {{"phrases", {{"Delay", "Delay"}, {"{value} dB", "{value} dB"}, {"Drop d", "Drop D"}}}},
         "Drop D"},
        {"empty", "ru", {{"phrases", {{"Delay", ""}, {"{value} dB", "{value} дБ"}, {"Drop D", "Дроп D"}}}},
         "empty translation"},
        {"not an object", "ja", {{"phrases", {"Delay", "{value} dB", "Drop D"}}}, "must map"},
        {"repeated English", "en", {{"phrases", {"Delay", "{value} dB", "Drop D", "Delay"}}}, "listed twice"},
        {"empty English", "en", {{"phrases", {"Delay", "", "Drop D"}}}, "empty phrase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites all ten files, so the file broken by the previous case is whole again and only
        // the current one can cause the failure.
        write_valid();
        write(c.code, c.content);
        const Generated run = generate();
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.log.find(c.said), std::string::npos) << run.log;
        if (std::string_view(c.code) != "en") EXPECT_NE(run.log.find(std::string(c.code) + ".json"), std::string::npos);
    }
}

TEST_F(PhraseGenerator, AMissingLanguageFileStopsTheBuild) {
    write_valid();
    fs::remove(dir_ / "phrases" / "pt.json");
    const Generated run = generate();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("pt.json"), std::string::npos) << run.log;
}

}  // namespace

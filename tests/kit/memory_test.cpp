/*
 * Exercises a store of typed values keyed by Id, in which temporary values live in memory and
 * persisted ones can also be written out as JSON text. The first tests use Memory directly and
 * hand it saved text; the fixture's tests go through a Context that saves to and loads from a file
 * in a temporary folder. Loaded values stay as text until a persisted read of the right type
 * parses them. Writes that alter what would be saved raise the changed state, and a successful
 * save clears it. Warnings are collected so that their number can be checked too.
 */
#include "kit/memory.hpp"

#include "common/exclusive_file.hpp"
#include "kit/context.hpp"
#include "tv_test/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tv::kit {
namespace {

const Id language_selection = root_id("zelko.language.selection");

struct Warnings {
    std::vector<std::string> lines;
    // The returned sink holds a pointer to this object, so the object must stay in place for as
    // long as anything may call the sink.
    WarningSink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// The entries are pasted in as raw JSON, so callers with several must put the commas between them
// themselves.
std::string saved_with(const std::string& entries) {
    return R"({"schemaVersion": 1, "entries": [)" + entries + "]}";
}

std::string hex(Id id) {
    // Sixteen hex digits and the terminator. The zero padding matters, because the saved form is
    // compared with this text digit for digit.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(id.value()));
    return buffer;
}

TEST(KitMemory, ValuesOfTwoTypesUnderOneIdStayApart) {
    Memory memory;
    const Id id = root_id("x").with("hover");
    memory.write_temp<float>(id, 0.5f);
    memory.write_temp<bool>(id, true);
    EXPECT_EQ(memory.read_temp<float>(id), 0.5f);
    EXPECT_EQ(memory.read_temp<bool>(id), true);
    // A stored float is not converted: asking for another type under the same id finds nothing.
    EXPECT_FALSE(memory.read_temp<double>(id));
    // Removal goes by type as well, so the float under this id survives it.
    memory.remove<bool>(id);
    EXPECT_FALSE(memory.read_temp<bool>(id));
    EXPECT_EQ(memory.read_temp<float>(id), 0.5f);
}

TEST(KitMemory, UpdateReadsComputesAndStoresInOneStep) {
    Memory memory;
    const Id id = root_id("counter");
    for (int i = 1; i <= 3; ++i) {
        // The callback returns a pair: the first part is stored, the second handed back to the
        // caller. In the third round it gets 2, stores 3 and returns 30.
        const int seen = memory.update<int>(id, [](std::optional<int> stored) {
            const int next = stored.value_or(0) + 1;
            return std::pair{next, next * 10};
        });
        EXPECT_EQ(seen, i * 10);
    }
    EXPECT_EQ(memory.read_temp<int>(id), 3);
}

TEST(KitMemory, CopyIsDeep) {
    Memory memory;
    const Id id = root_id("text");
    memory.write_temp<std::string>(id, "before");
    // Copied between the two writes, so shared storage would show up as "after" in the copy.
    Memory copy = memory;
    memory.write_temp<std::string>(id, "after");
    EXPECT_EQ(copy.read_temp<std::string>(id), "before");
    EXPECT_EQ(memory.read_temp<std::string>(id), "after");
}

TEST(KitMemory, RestoredEntryIsFoundOnlyByAPersistedRead) {
    Memory memory;
    Warnings warnings;
    // The value is JSON text inside a JSON string: unescaping the outer string leaves "de" with
    // its quotes, and parsing that gives the plain de.
    const auto report =
        memory.load_saved_text(saved_with(R"({"id": ")" + hex(language_selection) + R"(", "type": "text", "value": "\"de\""})"),
                               warnings.sink());
    EXPECT_EQ(report.loaded, 1u);
    // A temporary read does not parse restored text, so before the first persisted read the entry
    // looks absent.
    EXPECT_FALSE(memory.read_temp<std::string>(language_selection));
    EXPECT_EQ(memory.read_persisted<std::string>(language_selection, warnings.sink()), "de");
    // Parsed once, it is an ordinary live value.
    EXPECT_EQ(memory.read_temp<std::string>(language_selection), "de");
    EXPECT_TRUE(warnings.lines.empty());
    // Neither loading nor parsing counts as a change; otherwise a start without any edits would
    // already ask for a save.
    EXPECT_FALSE(memory.persisted_changed());
}

TEST(KitMemory, UnparsableSavedTextReadsAbsentWithOneWarningAndIsKept) {
    Memory memory;
    Warnings warnings;
    // Here the inner text is de without quotes, which is not valid JSON, although the entry around
    // it is well formed and loads.
    memory.load_saved_text(saved_with(R"({"id": ")" + hex(language_selection) + R"(", "type": "text", "value": "de"})"),
                           warnings.sink());
    EXPECT_FALSE(memory.read_persisted<std::string>(language_selection, warnings.sink()));
    EXPECT_FALSE(memory.read_persisted<std::string>(language_selection, warnings.sink()));
    // Two reads give one warning: the failure is remembered, so a read repeated in every frame
    // does not flood the log.
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find("text"), std::string::npos);
    // The stale text stays until it is overwritten.
    EXPECT_NE(memory.saved_text().find(R"("value": "de")"), std::string::npos);
    memory.write_persisted<std::string>(language_selection, "fr");
    EXPECT_EQ(memory.read_persisted<std::string>(language_selection, warnings.sink()), "fr");
}

TEST(KitMemory, ClearTemporaryKeepsPersistedEntries) {
    Memory memory;
    Warnings warnings;
    const Id restored = root_id("restored");
    // This entry is left unparsed until after the clearing, so the test covers persisted values in
    // both states: still text, and live.
    memory.load_saved_text(saved_with(R"({"id": ")" + hex(restored) + R"(", "type": "bool", "value": "true"})"),
                           warnings.sink());
    memory.write_persisted<std::string>(language_selection, "ja");
    memory.write_temp<float>(root_id("hover"), 1.0f);
    memory.write_temp<std::string>(root_id("typed"), "abc");
    memory.clear_temporary();
    EXPECT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory.read_persisted<std::string>(language_selection, warnings.sink()), "ja");
    EXPECT_EQ(memory.read_persisted<bool>(restored, warnings.sink()), true);
    EXPECT_FALSE(memory.read_temp<float>(root_id("hover")));
}

TEST(KitMemory, PersistedChangesAreTrackedForSaving) {
    Memory memory;
    EXPECT_FALSE(memory.persisted_changed());
    memory.write_temp<float>(root_id("hover"), 1.0f);
    EXPECT_FALSE(memory.persisted_changed());
    memory.write_persisted<std::string>(language_selection, "de");
    EXPECT_TRUE(memory.persisted_changed());
    // Saving is acknowledged by generation, which ties the mark to the state that was written
    // rather than to whatever is current at the time of the call.
    memory.mark_saved(memory.persisted_generation());
    memory.write_persisted<std::string>(language_selection, "de");
    EXPECT_FALSE(memory.persisted_changed()) << "the same value again changes nothing on disk";
    // The value is the same, but the entry would now be missing from the saved text, and that
    // counts as a change.
    memory.write_temp<std::string>(language_selection, "de");
    EXPECT_TRUE(memory.persisted_changed()) << "a temporary write drops the persisted value";
}

TEST(KitMemory, SavedTextHoldsPersistedEntriesOnly) {
    Memory memory;
    memory.write_persisted<std::string>(language_selection, "zh-Hant");
    memory.write_persisted<double>(root_id("ratio"), 0.25);
    memory.write_temp<std::string>(root_id("typed"), "secret draft");
    // The text is parsed and searched by id, so the test does not depend on the order of the
    // entries.
    const auto saved = nlohmann::json::parse(memory.saved_text());
    EXPECT_EQ(saved["schemaVersion"], 1);
    ASSERT_EQ(saved["entries"].size(), 2u);
    bool found = false;
    for (const auto& entry : saved["entries"]) {
        if (entry["id"] == hex(language_selection)) {
            EXPECT_EQ(entry["type"], "text");
            EXPECT_EQ(entry["value"], "\"zh-Hant\"");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // Temporary values may hold unfinished user text, which must not reach the disk.
    EXPECT_EQ(memory.saved_text().find("secret"), std::string::npos);
}

// The saved file is outside input: every bad entry is skipped on its own.
TEST(KitMemory, BadSavedEntriesAreSkipped) {
    // Stands before the bad entry in every case, so a result of one loaded and one skipped shows
    // that the bad one did not take it down. In the duplicate case this also settles the winner:
    // the first entry, ko, stays and the later ru is skipped.
    const std::string good = R"({"id": ")" + hex(language_selection) + R"(", "type": "text", "value": "\"ko\""})";
    const struct {
        const char* name;
        std::string entry;
    } cases[] = {
        {"unknown type", R"({"id": "00000000000000aa", "type": "colour", "value": "1"})"},
        {"id not hex", R"({"id": "zz", "type": "text", "value": "\"x\""})"},
        {"id zero", R"({"id": "0", "type": "text", "value": "\"x\""})"},
        {"id too long", R"({"id": "00000000000000000aa", "type": "text", "value": "\"x\""})"},
        {"id a number", R"({"id": 170, "type": "text", "value": "\"x\""})"},
        {"value not text", R"({"id": "aa", "type": "text", "value": 3})"},
        {"no type", R"({"id": "aa", "value": "\"x\""})"},
        {"not an object", R"([1, 2])"},
        {"duplicate key", R"({"id": ")" + hex(language_selection) + R"(", "type": "text", "value": "\"ru\""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memory memory;
        Warnings warnings;
        const auto report = memory.load_saved_text(saved_with(good + "," + c.entry), warnings.sink());
        EXPECT_EQ(report.loaded, 1u);
        EXPECT_EQ(report.skipped, 1u);
        EXPECT_FALSE(report.first_start);
        EXPECT_EQ(memory.read_persisted<std::string>(language_selection, warnings.sink()), "ko");
        // The single warning belongs to the skipped entry; the persisted read before this adds
        // none.
        EXPECT_EQ(warnings.lines.size(), 1u);
    }
}

TEST(KitMemory, UnusableSavedTextIsAFirstStart) {
    // These fail as a whole, unlike a bad entry. The version must be the number 1: 2, the string
    // "1" and a missing version are all refused. The last case holds a byte that is not valid
    // UTF-8, which spoils the entire text even though only one entry contains it.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"schemaVersion": 2, "entries": []})",
        R"({"schemaVersion": "1", "entries": []})",
        R"({"entries": []})",
        R"({"schemaVersion": 1, "entries": {}})",
        "{\"schemaVersion\": 1, \"entries\": [{\"id\": \"aa\", \"type\": \"text\", \"value\": \"\xff\"}]}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Memory memory;
        Warnings warnings;
        const auto report = memory.load_saved_text(text, warnings.sink());
        EXPECT_TRUE(report.first_start);
        EXPECT_EQ(memory.size(), 0u);
        EXPECT_EQ(warnings.lines.size(), 1u);
    }
}

// ---- The saved-memory file through a context

class KitSavedMemoryFile : public ::testing::Test {
protected:
    tv::test::TempDir dir{"kit-memory"};
    // Initialised from dir, which therefore has to be declared first. The data folder does not
    // exist yet; saving has to create it.
    std::string path = dir.file("data/interface-memory.json");
    Warnings warnings;
};

TEST_F(KitSavedMemoryFile, RestartKeepsPersistedValuesAndDropsTemporaryOnes) {
    {
        // This context is destroyed at the end of the block, so the restarted one can get its
        // values only from the file.
        Context context({warnings.sink()});
        context.write_persisted<std::string>(language_selection, "de");
        context.write_temp<std::string>(root_id("zelko.language.active"), "de");
        context.write_temp<float>(root_id("x").with("zelko-transition"), 0.5f);
        EXPECT_TRUE(context.persisted_changed());
        ASSERT_TRUE(context.save_memory_file(path));
        EXPECT_FALSE(context.persisted_changed());
    }
    Context restarted({warnings.sink()});
    const auto report = restarted.load_memory_file(path);
    EXPECT_EQ(report.loaded, 1u);
    EXPECT_FALSE(restarted.read_temp<std::string>(root_id("zelko.language.active")));
    EXPECT_FALSE(restarted.read_temp<float>(root_id("x").with("zelko-transition")));
    EXPECT_EQ(restarted.read_persisted<std::string>(language_selection), "de");
    EXPECT_TRUE(warnings.lines.empty());
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("data")), {}), 1);
}

TEST_F(KitSavedMemoryFile, GarbageOrMissingOrOversizedFileIsAFirstStart) {
    {
        Context context({warnings.sink()});
        EXPECT_TRUE(context.load_memory_file(path).first_start);
        EXPECT_TRUE(warnings.lines.empty()) << "a missing file is the ordinary first start";
    }
    std::filesystem::create_directories(dir.file("data"));
    // The explicit length 6 is needed because the first byte is zero and would otherwise end the
    // string at once. The second case is one byte longer than 1 MiB.
    const std::string garbage[] = {std::string("\x00\x01\x02{{{", 6), std::string(1024 * 1024 + 1, ' ')};
    for (const std::string& bytes : garbage) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is loaded.
        std::ofstream(path, std::ios::binary) << bytes;
        Context context({warnings.sink()});
        // The warnings are shared by both rounds and must be emptied for the count below.
        warnings.lines.clear();
        const auto report = context.load_memory_file(path);
        EXPECT_TRUE(report.first_start);
        EXPECT_EQ(warnings.lines.size(), 1u);
        EXPECT_FALSE(context.read_persisted<std::string>(language_selection));
    }
}

TEST_F(KitSavedMemoryFile, FailedSaveLeavesTheChangeUnsaved) {
    Context context({warnings.sink()});
    context.write_persisted<std::string>(language_selection, "fr");
    // A folder where the file should be: the rename cannot replace it.
    std::filesystem::create_directories(path);
    std::filesystem::create_directories(path + "/inside");
    EXPECT_FALSE(context.save_memory_file(path));
    // A failed save must not mark the change as saved, or no later save would be asked for and the
    // value would be lost.
    EXPECT_TRUE(context.persisted_changed());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("data")), {}), 1);
}

// A link and a file planted at the writer's next temporary names (and a link in place of the
// file) redirect nothing: the outside file is untouched and the saved file is a regular one.
TEST_F(KitSavedMemoryFile, PlantedLinksAndFilesNeverRedirectTheSave) {
    std::filesystem::create_directories(dir.file("data"));
    const std::filesystem::path outside = dir.file("outside.txt");
    std::ofstream(outside) << "outside";
    // Has to build the same name as the writer does, from path, process id and serial; with any
    // other pattern the planted entries would not stand in its way.
    const auto temp_name = [&](std::uint64_t serial) {
        return path + "." + std::to_string(::getpid()) + "." + std::to_string(serial) + ".tmp";
    };
    const std::uint64_t next = tv::next_transient_serial();
    std::filesystem::create_symlink(outside, temp_name(next));
    // With two names in a row taken, the save has to get past a link and then an ordinary file.
    std::ofstream(temp_name(next + 1)) << "planted";
    std::filesystem::create_symlink(outside, path);

    Context context({warnings.sink()});
    context.write_persisted<std::string>(language_selection, "ja");
    ASSERT_TRUE(context.save_memory_file(path));
    const auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(outside), "outside");
    // symlink_status looks at the link itself, whereas status would follow it and report on the
    // outside file.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(temp_name(next))));
    EXPECT_EQ(text(temp_name(next + 1)), "planted");
    // The path was a link before the save, so a regular file here means the link was replaced and
    // not written through.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    Context restarted({warnings.sink()});
    EXPECT_EQ(restarted.load_memory_file(path).loaded, 1u);
    EXPECT_EQ(restarted.read_persisted<std::string>(language_selection), "ja");
}

}  // namespace
}  // namespace tv::kit

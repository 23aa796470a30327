#include "plugin/program_list.hpp"

#include "app/storage/preset_json.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/rigs/preset_document.hpp"
#include "host_fakes.hpp"
#include "plugin/plugin_component.hpp"
#include "plugin/parameter_address.hpp"
#include "plugin/program_change.hpp"
#include "plugin/state_stream.hpp"
#include "plugin/state_wire.hpp"
#include "plugin/text_fields.hpp"

#include <gtest/gtest.h>
#include <tv_test/temp_dir.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tv::plugin {
namespace {

using namespace vst3;

std::string text_of(const char16_t* s) { return utf16_to_utf8(s, 128).value_or("<bad>"); }

// The chunk keeps values as normalised 32-bit floats, so a loaded rig equals the
// stored one up to that rounding.
void expect_same_rig(const engine::RackState& got, const engine::RackState& want) {
    EXPECT_EQ(got.chain, want.chain);
    for (std::size_t k = 0; k < got.modules.size(); ++k) {
        EXPECT_EQ(got.modules[k].enabled, want.modules[k].enabled) << k;
        for (std::size_t i = 0; i < got.modules[k].values.size(); ++i) {
            EXPECT_NEAR(got.modules[k].values[i], want.modules[k].values[i],
                        1e-4f * std::max(1.0f, std::fabs(want.modules[k].values[i])))
                << k << " " << i;
        }
    }
    EXPECT_NEAR(got.master.level_db, want.master.level_db, 1e-4f);
    EXPECT_NEAR(got.master.tempo_bpm, want.master.tempo_bpm, 1e-3f);
    EXPECT_EQ(got.master.guard.mode, want.master.guard.mode);
    EXPECT_EQ(got.master.peak_guard_enabled, want.master.peak_guard_enabled);
}

// A data root of its own, holding three user rigs; the environment comes back afterwards.
class ProgramList : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TESSARVOLIND_DATA_HOME")) saved_ = old;
        ::setenv("TESSARVOLIND_DATA_HOME", root_dir.file("").c_str(), 1);
        std::filesystem::create_directories(presets());
        // Listed by lower-case name: Alpha, bravo, Charlie.
        put_rig("Charlie Tone", level_rack(-9.0f));
        put_rig("Alpha Lead", level_rack(-3.0f));
        put_rig("bravo Crunch", level_rack(-6.0f));
    }
    void TearDown() override {
        if (saved_) ::setenv("TESSARVOLIND_DATA_HOME", saved_->c_str(), 1);
        else ::unsetenv("TESSARVOLIND_DATA_HOME");
        units->release();
        programs->release();
        icomp->release();
    }

    std::filesystem::path presets() const {
        return std::filesystem::path(root_dir.file("")) / "Zenvik Software" / "Tessarvolind" / "presets";
    }
    static engine::RackState level_rack(float level_db) {
        auto rack = engine::RackState::make_default();
        rack.master.level_db = level_db;
        return rack;
    }
    std::filesystem::path put_text(const std::string& file_name, const std::string& text) const {
        const auto path = presets() / file_name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path put_rig(const std::string& name, const engine::RackState& rack) const {
        return put_text(name + ".tvpreset.json", app::write_rig_text(engine::document_from_rack(name, rack)));
    }

    std::string program_name(int32 index) {
        String128 name{};
        EXPECT_EQ(units->getProgramName(0, index, name), kResultOk) << index;
        return text_of(name);
    }
    int32 program_count() {
        ProgramListInfo info{};
        EXPECT_EQ(units->getProgramListInfo(0, info), kResultOk);
        return info.programCount;
    }
    std::vector<std::uint8_t> state_of(IComponent* c) {
        test::FakeStream out;
        EXPECT_EQ(c->getState(&out), kResultOk);
        return out.bytes();
    }

    tv::test::TempDir root_dir{"tv-programs"};
    PluginComponent* component = PluginComponent::create();
    IComponent* icomp = static_cast<IComponent*>(component);
    IUnitInfo* units = static_cast<IUnitInfo*>(component->interface_for(IUnitInfo::iid.data()));
    IProgramListData* programs = static_cast<IProgramListData*>(component->interface_for(IProgramListData::iid.data()));

private:
    std::optional<std::string> saved_;
};

TEST_F(ProgramList, FactoryRigsThenUserRigs) {
    ProgramListInfo info{};
    EXPECT_EQ(units->getProgramListInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0);
    EXPECT_EQ(text_of(info.name), "Rigs");
    EXPECT_EQ(info.programCount, 39);
    EXPECT_EQ(units->getProgramListInfo(1, info), kInvalidArgument);
    EXPECT_EQ(units->getProgramListInfo(0, test::null_reference<ProgramListInfo>()), kInvalidArgument);

    EXPECT_EQ(program_name(0), "Crystal Studio Clean");
    for (int32 i = 0; i < 36; ++i) EXPECT_EQ(program_name(i), engine::factory_rig_names()[i]);
    EXPECT_EQ(program_name(36), "Alpha Lead");
    EXPECT_EQ(program_name(37), "bravo Crunch");
    EXPECT_EQ(program_name(38), "Charlie Tone");

    String128 name{};
    EXPECT_EQ(units->getProgramName(0, 39, name), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(0, -1, name), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(1, 0, name), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(0, 0, nullptr), kInvalidArgument);

    // Every call lists the folder afresh.
    put_rig("Delta", level_rack(-1.0f));
    EXPECT_EQ(program_count(), 40);
    EXPECT_EQ(program_name(39), "Delta");
}

TEST_F(ProgramList, CategoryAttributes) {
    struct Case {
        int32 index;
        const char* attribute;
        tresult result;
        const char* value;
    };
    const Case cases[] = {
        {0, "Category", kResultOk, "Clean"},
        {0, "Style", kResultOk, "Clean"},
        {0, "Instrument", kResultOk, "Clean"},
        {0, "Name", kResultFalse, ""},
        {0, "category", kResultFalse, ""},
        {0, "\xff\xfe", kResultFalse, ""},
        {38, "Category", kResultOk, "User"},
        {38, "Name", kResultFalse, ""},
        {39, "Category", kInvalidArgument, ""},
        {-1, "Category", kInvalidArgument, ""},
    };
    for (const auto& c : cases) {
        String128 value{};
        EXPECT_EQ(units->getProgramInfo(0, c.index, c.attribute, value), c.result) << c.index << " " << c.attribute;
        EXPECT_EQ(text_of(value), c.value) << c.index << " " << c.attribute;
    }
    // Each factory rig answers its own category.
    for (int32 i = 0; i < 36; ++i) {
        String128 value{};
        ASSERT_EQ(units->getProgramInfo(0, i, "Style", value), kResultOk);
        const auto category = engine::rig_category(engine::factory_rig_names()[i]);
        const char* names[] = {"Clean", "Rock", "Metal", "Lead", "Blues", "Ambient"};
        EXPECT_EQ(text_of(value), names[static_cast<int>(category)]) << i;
    }
    String128 value{};
    EXPECT_EQ(units->getProgramInfo(1, 0, "Style", value), kInvalidArgument);
    EXPECT_EQ(units->getProgramInfo(0, 0, nullptr, value), kInvalidArgument);
    EXPECT_EQ(units->getProgramInfo(0, 0, "Style", nullptr), kInvalidArgument);
}

TEST_F(ProgramList, ProgramDataIsTheStateChunkOfTheRig) {
    // The first factory rig is the default rack: its chunk is a fresh instance's state.
    test::FakeStream first;
    ASSERT_EQ(programs->getProgramData(0, 0, &first), kResultOk);
    PluginComponent* fresh = PluginComponent::create();
    EXPECT_EQ(first.bytes(), state_of(static_cast<IComponent*>(fresh)));
    static_cast<IComponent*>(fresh)->release();

    // Given to setState, the bytes load that rig, factory or user.
    struct Case {
        int32 index;
        engine::RackState rack;
    };
    const Case cases[] = {
        {7, *engine::factory_preset_by_name(engine::factory_rig_names()[7])},
        {35, *engine::factory_preset_by_name(engine::factory_rig_names()[35])},
        {37, level_rack(-6.0f)},
    };
    for (const auto& c : cases) {
        test::FakeStream data;
        ASSERT_EQ(programs->getProgramData(0, c.index, &data), kResultOk) << c.index;
        test::FakeStream in(data.bytes());
        ASSERT_EQ(icomp->setState(&in), kResultOk) << c.index;
        expect_same_rig(component->controls().current_rack(), c.rack);
        // A state the host gives is its project's, not a rig the editor could name.
        EXPECT_FALSE(component->controls().editor_snapshot().host_program);
        EXPECT_EQ(state_of(icomp), data.bytes()) << c.index;
    }

    test::FakeStream none;
    EXPECT_EQ(programs->getProgramData(0, 39, &none), kInvalidArgument);
    EXPECT_EQ(programs->getProgramData(0, -1, &none), kInvalidArgument);
    EXPECT_EQ(programs->getProgramData(1, 0, &none), kInvalidArgument);
    EXPECT_EQ(programs->getProgramData(0, 0, nullptr), kInvalidArgument);
    EXPECT_TRUE(none.bytes().empty());
}

// The parameter after the rack's 272 selects a program of "Rigs": hosts list the programs as
// presets only when such a parameter exists. Setting it loads the rig exactly as its program data.
TEST_F(ProgramList, TheProgramChangeParameterSelectsAndLoadsRigs) {
    auto* edit = static_cast<IEditController*>(component);
    test::RecordingHandler handler;
    ASSERT_EQ(edit->setComponentHandler(&handler), kResultOk);
    ASSERT_EQ(edit->getParameterCount(), 273);
    ParameterInfo info{};
    ASSERT_EQ(edit->getParameterInfo(272, info), kResultOk);
    EXPECT_EQ(info.id, 272u);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsProgramChange | ParameterInfo::kIsList);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.stepCount, 38);  // 36 factory rigs and 3 of the player's, less one
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    EXPECT_EQ(text_of(info.title), "Rig");
    UnitInfo root{};
    ASSERT_EQ(units->getUnitInfo(0, root), kResultOk);
    EXPECT_EQ(root.programListId, 0);
    // The rack's parameters and the chunk they make stay as they were.
    ASSERT_EQ(edit->getParameterInfo(271, info), kResultOk);
    EXPECT_EQ(info.id, 271u);
    EXPECT_EQ(info.flags & ParameterInfo::kIsProgramChange, 0);

    struct Case {
        int32 index;
        const char* name;
    };
    const Case cases[] = {{7, nullptr}, {37, "bravo Crunch"}, {0, "Crystal Studio Clean"}, {38, "Charlie Tone"}};
    for (const Case& c : cases) {
        const double value = c.index / 38.0;
        String128 text{};
        ASSERT_EQ(edit->getParamStringByValue(272, value, text), kResultOk);
        const std::string name = c.name ? std::string(c.name) : std::string(engine::factory_rig_names()[c.index]);
        EXPECT_EQ(text_of(text), name) << c.index;
        EXPECT_DOUBLE_EQ(edit->normalizedParamToPlain(272, value), c.index);
        EXPECT_NEAR(edit->plainParamToNormalized(272, c.index), value, 1e-12);

        const std::size_t calls_before = handler.calls().size();
        ASSERT_EQ(edit->setParamNormalized(272, value), kResultOk) << c.index;
        test::FakeStream data;
        ASSERT_EQ(programs->getProgramData(0, c.index, &data), kResultOk);
        EXPECT_EQ(state_of(icomp), data.bytes()) << c.index;
        EXPECT_NEAR(edit->getParamNormalized(272), value, 1e-12);
        // The editor names the rig the host chose.
        const auto snapshot = component->controls().editor_snapshot();
        ASSERT_TRUE(snapshot.host_program) << c.index;
        EXPECT_EQ(snapshot.host_program->name, name);
        EXPECT_EQ(snapshot.host_program->factory, std::size_t(c.index) < engine::factory_rig_count);
        const auto calls = handler.calls();
        ASSERT_GT(calls.size(), calls_before);
        EXPECT_EQ(calls.back().method, 3);
        EXPECT_EQ(calls.back().id, static_cast<std::uint32_t>(kParamValuesChanged));
    }
    ParamValue parsed = -1;
    char16_t lower[] = u"charlie tone";
    ASSERT_EQ(edit->getParamValueByString(272, lower, parsed), kResultOk);
    EXPECT_DOUBLE_EQ(parsed, 1.0);
    char16_t unknown[] = u"No Such Rig";
    EXPECT_EQ(edit->getParamValueByString(272, unknown, parsed), kResultFalse);

    // A value that selects nothing, or a rig that cannot be read, changes nothing.
    put_text("x broken.tvpreset.json", "{");
    const auto before = state_of(icomp);
    EXPECT_EQ(edit->setParamNormalized(272, std::nan("")), kResultFalse);
    EXPECT_EQ(edit->setParamNormalized(272, 1.0), kResultFalse);  // "x broken", now the last
    EXPECT_EQ(state_of(icomp), before);
    EXPECT_DOUBLE_EQ(edit->getParamNormalized(272), 1.0);  // as last set
    edit->setComponentHandler(nullptr);
}

// A rig chosen from the host's presets while the plug-in runs reaches the host when it next
// asks for the latency, before it saves: Ardour writes its own copy of the parameter values
// into the session beside the chunk, and a stale copy (say, master bypass on from before the
// choice) brought the session back without the rig's sound.
TEST_F(ProgramList, ARigChosenWhileRunningIsToldAtTheNextLatencyQuery) {
    auto loud = level_rack(12.0f);
    loud.master.bypass = false;
    loud.master.guard.mode = fx::PeakGuardMode::TruePeak;
    put_rig("delta True Peak", loud);  // the last of 40 programs
    auto* edit = static_cast<IEditController*>(component);
    auto* proc = static_cast<IAudioProcessor*>(component->interface_for(IAudioProcessor::iid.data()));
    test::RecordingHandler handler;
    ASSERT_EQ(edit->setComponentHandler(&handler), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(proc->setupProcessing(setup), kResultOk);
    ASSERT_EQ(edit->setParamNormalized(114, 1.0), kResultOk);  // master bypass, set by the host
    ASSERT_EQ(icomp->setActive(1), kResultOk);
    ASSERT_EQ(proc->setProcessing(1), kResultOk);
    EXPECT_EQ(proc->getLatencySamples(), 0u);

    const std::size_t before = handler.calls().size();
    ASSERT_EQ(edit->setParamNormalized(272, 1.0), kResultOk);
    EXPECT_EQ(handler.calls().size(), before);  // never inside the host's own call
    EXPECT_EQ(proc->getLatencySamples(), 384u);
    const auto calls = handler.calls();
    const std::vector<test::RecordingHandler::Call> told(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                                          calls.end());
    const std::vector<test::RecordingHandler::Call> want = {
        {3, static_cast<std::uint32_t>(kLatencyChanged), 0.0},
        {3, static_cast<std::uint32_t>(kParamValuesChanged), 0.0},
    };
    EXPECT_EQ(told, want);
    EXPECT_EQ(edit->getParamNormalized(114), 0.0);  // what the host reads back is the rig's
    EXPECT_NEAR(edit->getParamNormalized(111), parameter_normalized_from_rack(111, loud), 1e-6);
    proc->setProcessing(0);
    icomp->setActive(0);
    edit->setComponentHandler(nullptr);
    proc->release();
}

TEST_F(ProgramList, BrokenOrOversizedRigsAreRefusedAndChangeNothing) {
    // Listed after the three good rigs: "x1 broken", "x2 unknown module", "x3 too big", "x4 fits".
    put_text("x1 broken.tvpreset.json", "{\"schemaVersion\": 1, \"name\": ");
    put_text("x2 unknown module.tvpreset.json",
             R"({"schemaVersion": 1, "name": "x", "author": "", "modules": {"fuzz": {"enabled": true, "controls": {}}},)"
             R"( "master": {"level_db": 0, "limiter": true, "tempo_bpm": 120}})");
    const std::string good = app::write_rig_text(engine::document_from_rack("x", level_rack(-2.0f)));
    put_text("x3 too big.tvpreset.json", good + std::string(max_program_file_bytes - good.size() + 1, ' '));
    put_text("x4 fits.tvpreset.json", good + std::string(max_program_file_bytes - good.size(), ' '));
    ASSERT_EQ(program_count(), 43);
    ASSERT_EQ(program_name(41), "x3 too big");

    const auto before = state_of(icomp);
    for (int32 index : {39, 40, 41}) {
        test::FakeStream data;
        EXPECT_EQ(programs->getProgramData(0, index, &data), kResultFalse) << index;
        EXPECT_TRUE(data.bytes().empty()) << index;
    }
    EXPECT_EQ(state_of(icomp), before);
    test::FakeStream fits;
    EXPECT_EQ(programs->getProgramData(0, 42, &fits), kResultOk);
}

TEST_F(ProgramList, EntriesThatAreNotRegularFilesAreSkipped) {
    const auto fifo = presets() / "Aardvark.tvpreset.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(presets() / "Abacus.tvpreset.json");
    std::filesystem::create_symlink(fifo, presets() / "Able.tvpreset.json");
    std::filesystem::create_symlink(presets() / "Alpha Lead.tvpreset.json", presets() / "Abbey.tvpreset.json");
    EXPECT_EQ(program_count(), 40);
    EXPECT_EQ(program_name(36), "Abbey");  // a link to a rig file is a rig
    EXPECT_EQ(program_name(37), "Alpha Lead");
    test::FakeStream data;
    EXPECT_EQ(programs->getProgramData(0, 36, &data), kResultOk);

    // A FIFO put in place of a listed file after the listing is refused without waiting.
    EXPECT_FALSE(read_user_rig_rack(fifo).has_value());
    EXPECT_FALSE(read_user_rig_rack(presets() / "Abacus.tvpreset.json").has_value());
    EXPECT_FALSE(read_user_rig_rack(presets() / "missing.tvpreset.json").has_value());
}

TEST_F(ProgramList, AMissingRigFolderGivesTheFactoryRigsOnly) {
    std::filesystem::remove_all(presets());
    EXPECT_EQ(program_count(), 36);
    String128 name{};
    EXPECT_EQ(units->getProgramName(0, 36, name), kInvalidArgument);
    EXPECT_EQ(program_name(35), engine::factory_rig_names()[35]);
}

}  // namespace
}  // namespace tv::plugin

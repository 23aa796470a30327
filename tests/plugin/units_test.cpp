/*
 * Checks how the plugin groups its parameters into units for the host: a root, one unit for each
 * module kind and one for the master section. The fixture creates a real component and reaches the
 * unit interface through queryInterface, as a host would, while unit_of_parameter is also tested
 * directly over the id ranges. The two views must agree, because the unit reported with each
 * parameter has to be one the host can look up.
 */
#include "plugin/units.hpp"

#include "host_fakes.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "plugin/parameter_address.hpp"
#include "plugin/plugin_component.hpp"
#include "plugin/text_fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::plugin {
namespace {

using namespace vst3;
using engine::ModuleKind;

// Text that cannot be converted becomes "<bad>", so a comparison fails with a readable message
// instead of throwing.
std::string text_of(const char16_t* s) { return utf16_to_utf8(s, 128).value_or("<bad>"); }

std::string kind_name(ModuleKind kind) { return std::string(engine::module_kind_info(kind).name); }

template <typename I>
I* query(FUnknown* object) {
    // A successful query hands out a reference, so every pointer returned from here needs its own
    // release.
    void* found = nullptr;
    EXPECT_EQ(object->queryInterface(reinterpret_cast<const char*>(I::iid.data()), &found), kResultOk);
    return static_cast<I*>(found);
}

struct UnitsFixture : ::testing::Test {
    PluginComponent* component = PluginComponent::create();
    IUnitInfo* units = query<IUnitInfo>(static_cast<IComponent*>(component));

    void TearDown() override {
        // Two references are held, one from the query and one from create, and both must be given
        // back.
        units->release();
        static_cast<IComponent*>(component)->release();
    }

    UnitInfo info_of(int32 index) {
        UnitInfo info{};
        EXPECT_EQ(units->getUnitInfo(index, info), kResultOk) << index;
        return info;
    }
};


// The bus query as a host written in C makes it, with a null for the unit; the
// null check is off here so the sanitized builds can run it.
[[gnu::no_sanitize("null"), gnu::noinline]] tresult unit_by_bus_into_null(IUnitInfo* units) {
    return units->getUnitByBus(kAudio, kInput, 0, 0, *static_cast<UnitID*>(nullptr));
}
TEST_F(UnitsFixture, TableOfUnits) {
    // Root, 16 first-generation kinds, Master and 5 later kinds. Master keeps id 17, so the later
    // kinds start at 18 instead of following directly on 16.
    EXPECT_EQ(units->getUnitCount(), 23);
    struct Case {
        int32 id;
        std::string name;
        int32 parent;
        int32 list;
    };
    const Case cases[] = {
        {0, "Tessarvolind", -1, 0},
        {1, kind_name(ModuleKind::Gate), 0, -1},
        {16, kind_name(ModuleKind::Limiter), 0, -1},
        {17, "Master", 0, -1},
        {18, kind_name(ModuleKind::DynamicEq), 0, -1},
        {22, kind_name(ModuleKind::HarmonicTremolo), 0, -1},
    };
    for (const auto& c : cases) {
        const UnitInfo info = info_of(c.id);
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(text_of(info.name), c.name) << c.id;
        EXPECT_EQ(info.parentUnitId, c.parent) << c.id;
        EXPECT_EQ(info.programListId, c.list) << c.id;
    }
    // Every unit but the root hangs below it, each with its own name.
    for (int32 id = 1; id < 23; ++id) {
        EXPECT_EQ(info_of(id).parentUnitId, 0);
        EXPECT_NE(text_of(info_of(id).name), text_of(info_of(id - 1).name));
    }
    UnitInfo info{};
    EXPECT_EQ(units->getUnitInfo(23, info), kInvalidArgument);
    EXPECT_EQ(units->getUnitInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(units->getUnitInfo(0, test::null_reference<UnitInfo>()), kInvalidArgument);
    EXPECT_FALSE(unit_name(23).has_value());
}

TEST(Units, UnitOfParameter) {
    struct Case {
        std::uint32_t id;
        std::int32_t unit;
    };
    // The rows sit mostly at the edges of ranges: 182 is the last expander id and 183 the first
    // rotary one. A module's ids need not be contiguous, so ids 7 and 124 both lead to unit 2. The
    // program change belongs to the root, which owns the program list, and ids past it fall back
    // to Master rather than to an error.
    const Case cases[] = {
        {0, 1},     {6, 1},     {7, 2},     {106, 16},  {110, 16},  // first block: kinds 0..15
        {111, 17},  {112, 17},  {113, 17},  {114, 17},              // master level, guard, tempo, bypass
        {115, 14},  {124, 2},   {135, 11},                          // later controls of delay, comp, chorus
        {148, 17},  {151, 17},                                      // guard details
        {152, 18},  {182, 19},  {183, 20},  {202, 12},  {215, 21},  {254, 22},  {271, 22},
        {272, 0},                                                   // the program change
        {273, 17},  {0xFFFFFFFFu, 17},                              // invalid ids
    };
    for (const auto& c : cases) EXPECT_EQ(unit_of_parameter(c.id), c.unit) << c.id;
}

TEST_F(UnitsFixture, ParametersCarryTheirUnitAndTheRestOfTheInterface) {
    auto* edit = static_cast<IEditController*>(component);
    for (int32 i = 0; i < edit->getParameterCount(); ++i) {
        ParameterInfo p{};
        ASSERT_EQ(edit->getParameterInfo(i, p), kResultOk);
        EXPECT_EQ(p.unitId, unit_of_parameter(p.id));
    }

    EXPECT_EQ(units->getSelectedUnit(), 0);
    EXPECT_EQ(units->selectUnit(22), kResultOk);
    EXPECT_EQ(units->getSelectedUnit(), 22);
    EXPECT_EQ(units->selectUnit(23), kInvalidArgument);
    EXPECT_EQ(units->selectUnit(-1), kInvalidArgument);
    // The refused selections must leave the earlier one in place.
    EXPECT_EQ(units->getSelectedUnit(), 22);

    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // its result.
    UnitID bus_unit = 5;
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 1, bus_unit), kResultOk);
    EXPECT_EQ(bus_unit, 0);
    EXPECT_EQ(unit_by_bus_into_null(units), kInvalidArgument);
    EXPECT_EQ(units->getProgramListCount(), 1);
    EXPECT_EQ(units->hasProgramPitchNames(0, 0), kResultFalse);
    String128 name{};
    EXPECT_EQ(units->getProgramPitchName(0, 0, 60, name), kInvalidArgument);
    EXPECT_EQ(units->setUnitProgramData(0, 0, nullptr), kInvalidArgument);

    auto* programs = query<IProgramListData>(static_cast<IComponent*>(component));
    EXPECT_EQ(programs->programDataSupported(0), kResultTrue);
    // The only list has id 0, so 1 is already out of range.
    EXPECT_EQ(programs->programDataSupported(1), kResultFalse);
    EXPECT_EQ(programs->setProgramData(0, 0, nullptr), kNotImplemented);
    // Both facets are the one object: releasing through either releases it.
    programs->release();
}

}  // namespace
}  // namespace tv::plugin

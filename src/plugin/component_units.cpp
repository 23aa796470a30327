// The plug-in object's units and its program list "Rigs".

#include "plugin/host_call.hpp"
#include "plugin/plugin_component.hpp"
#include "plugin/program_list.hpp"
#include "plugin/state_stream.hpp"
#include "plugin/state_wire.hpp"
#include "plugin/text_fields.hpp"
#include "plugin/units.hpp"

#include <cstring>
#include <string_view>

namespace tv::plugin {

using namespace vst3;

int32 PluginComponent::getUnitCount() { return unit_count; }

tresult PluginComponent::getUnitInfo(int32 index, UnitInfo& info) {
    return guarded(kResultFalse, [&] {
        const auto row = unit_row(index);
        // The host may bind a null pointer to the reference, so info is tested before the first
        // write to it.
        if (!row || missing(info)) return kInvalidArgument;
        info.id = row->id;
        info.parentUnitId = row->parent;
        copy_to_string128(row->name, info.name);
        info.programListId = row->program_list;
        return kResultOk;
    });
}

int32 PluginComponent::getProgramListCount() { return 1; }

tresult PluginComponent::getProgramListInfo(int32 index, ProgramListInfo& info) {
    return guarded(kResultFalse, [&] {
        // There is one list, so 0 is the sole valid index; getProgramListCount and this test have
        // to change together.
        if (index != 0 || missing(info)) return kInvalidArgument;
        info.id = rig_program_list_id;
        copy_to_string128(rig_program_list_name, info.name);
        info.programCount = rig_program_count();
        return kResultOk;
    });
}

tresult PluginComponent::getProgramName(ProgramListID list, int32 index, String128 name) {
    return guarded(kResultFalse, [&] {
        // The index is checked for being negative here, and rig_program reports one past the end
        // by returning nothing.
        if (list != rig_program_list_id || name == nullptr || index < 0) return kInvalidArgument;
        const auto program = rig_program(index);
        if (!program) return kInvalidArgument;
        copy_to_string128(rig_program_name(*program), name);
        return kResultOk;
    });
}

tresult PluginComponent::getProgramInfo(ProgramListID list, int32 index, CString attribute, String128 value) {
    return guarded(kResultFalse, [&] {
        // The null test on attribute must come before the string_view below, which would read
        // through the pointer to find its length.
        if (list != rig_program_list_id || attribute == nullptr || value == nullptr || index < 0) {
            return kInvalidArgument;
        }
        const auto program = rig_program(index);
        if (!program) return kInvalidArgument;
        // Text that is not UTF-8 matches no attribute; the known ones are ASCII.
        if (!is_category_attribute(std::string_view(attribute))) return kResultFalse;
        copy_to_string128(rig_program_category(*program), value);
        return kResultOk;
    });
}

tresult PluginComponent::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PluginComponent::getProgramPitchName(ProgramListID, int32, int16, String128) { return kInvalidArgument; }

// The selected unit is a lone number that guards no other data, so relaxed loads and stores are
// enough.
UnitID PluginComponent::getSelectedUnit() { return selected_unit_.load(std::memory_order_relaxed); }

tresult PluginComponent::selectUnit(UnitID id) {
    // The id goes through the same lookup as getUnitInfo's index, so an id is accepted when it
    // names a row position. A refused id leaves the earlier selection in place.
    if (!unit_row(id)) return kInvalidArgument;
    selected_unit_.store(id, std::memory_order_relaxed);
    return kResultOk;
}

// The bus arguments are ignored: whatever bus is asked about, the answer is the root unit.
tresult PluginComponent::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& id) {
    // By address: the sanitizers refuse a host's null bound on to missing()'s reference to a scalar.
    UnitID* out = &id;
    // The language lets the compiler assume that a reference's address is not null and drop the
    // test below. The empty asm claims to modify the pointer, so the compiler must treat its value
    // as unknown and keep the test.
    asm("" : "+r"(out));
    if (out == nullptr) return kInvalidArgument;
    *out = root_unit_id;
    return kResultOk;
}

tresult PluginComponent::setUnitProgramData(int32, int32, IBStream*) { return kInvalidArgument; }

// Support here means reading: getProgramData delivers a program's bytes, while setProgramData
// declines to store any.
tresult PluginComponent::programDataSupported(ProgramListID list) {
    return list == rig_program_list_id ? kResultTrue : kResultFalse;
}

// The program's rack as a state chunk: a host loading the program hands these
// bytes to setState, exactly as when it restores a project.
tresult PluginComponent::getProgramData(ProgramListID list, int32 index, IBStream* data) {
    return guarded(kResultFalse, [&] {
        if (list != rig_program_list_id || data == nullptr || index < 0) return kInvalidArgument;
        const auto program = rig_program(index);
        if (!program) return kInvalidArgument;
        const auto rack = rig_program_rack(*program);
        // A valid program without a rack gives kResultFalse, which keeps it apart from the
        // kInvalidArgument of a wrong list, index or stream.
        if (!rack) return kResultFalse;
        return write_state_stream(data, StateWire::encode(*rack));
    });
}

tresult PluginComponent::setProgramData(ProgramListID, int32, IBStream*) { return kNotImplemented; }

}  // namespace tv::plugin

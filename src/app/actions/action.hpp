#pragma once

#include "app/storage/rig_list.hpp"
#include "app/storage/theme_prefs.hpp"
#include "engine/catalogue/module_kind_info.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv::app {

// The control a drag gesture concerns. The views send the four named forms; the two
// others only take part in comparisons.
namespace control_ref {
struct Byte {
    std::uint8_t value;
    bool operator==(const Byte&) const = default;
};
struct ModuleControl {
    engine::ModuleKind kind;
    std::uint64_t index;
    bool operator==(const ModuleControl&) const = default;
};
struct MasterLevel {
    bool operator==(const MasterLevel&) const = default;
};
struct Plain {
    bool operator==(const Plain&) const = default;
};
struct PeakGuardControl {
    std::uint8_t index;
    bool operator==(const PeakGuardControl&) const = default;
};
struct Tempo {
    bool operator==(const Tempo&) const = default;
};
}  // namespace control_ref

using ControlRef = std::variant<control_ref::Byte, control_ref::ModuleControl, control_ref::MasterLevel,
                                control_ref::Plain, control_ref::PeakGuardControl, control_ref::Tempo>;

// One request of the player, queued by a view while it draws and applied after the
// frame. Every alternative compares all of its fields; floats as numbers, so one that
// carries a NaN never equals anything.
namespace actions {

#define TV_ACTION_EQUALITY(Name) bool operator==(const Name&) const = default

struct SelectModule { engine::ModuleKind kind; TV_ACTION_EQUALITY(SelectModule); };
struct SetModuleEnabled { bool enabled; engine::ModuleKind kind; TV_ACTION_EQUALITY(SetModuleEnabled); };
struct ResetModule { engine::ModuleKind kind; TV_ACTION_EQUALITY(ResetModule); };
struct ResetChain { TV_ACTION_EQUALITY(ResetChain); };
struct AddModule { engine::ModuleKind kind; TV_ACTION_EQUALITY(AddModule); };
struct RemoveModule { engine::ModuleKind kind; TV_ACTION_EQUALITY(RemoveModule); };
struct MoveModule { std::uint64_t position; engine::ModuleKind kind; TV_ACTION_EQUALITY(MoveModule); };
struct SwapModules { engine::ModuleKind first; engine::ModuleKind second; TV_ACTION_EQUALITY(SwapModules); };
// The value is in the control's own unit and range, not normalised.
struct SetControl { std::uint64_t index; float value; engine::ModuleKind kind; TV_ACTION_EQUALITY(SetControl); };
struct BeginGesture { ControlRef control; TV_ACTION_EQUALITY(BeginGesture); };
struct EndGesture { ControlRef control; TV_ACTION_EQUALITY(EndGesture); };
struct SetMasterLevel { float level_db; TV_ACTION_EQUALITY(SetMasterLevel); };
struct SetPeakGuardEnabled { bool on; TV_ACTION_EQUALITY(SetPeakGuardEnabled); };
struct SetPeakGuardMode { std::uint8_t mode; TV_ACTION_EQUALITY(SetPeakGuardMode); };  // 0 live, 1 true peak
// A normalised fader position 0..1 for guard control 0..3.
struct SetPeakGuardControl { float position; std::uint8_t control; TV_ACTION_EQUALITY(SetPeakGuardControl); };
struct SetTempo { float bpm; TV_ACTION_EQUALITY(SetTempo); };
struct TapTempo { TV_ACTION_EQUALITY(TapTempo); };
struct ToggleBypass { TV_ACTION_EQUALITY(ToggleBypass); };
struct SwapSlots { TV_ACTION_EQUALITY(SwapSlots); };
struct CopyToOtherSlot { TV_ACTION_EQUALITY(CopyToOtherSlot); };
struct ToggleDemoRiff { TV_ACTION_EQUALITY(ToggleDemoRiff); };
struct SelectDemoRiff { std::uint8_t riff; TV_ACTION_EQUALITY(SelectDemoRiff); };
struct LooperCommand { std::uint8_t command; TV_ACTION_EQUALITY(LooperCommand); };
struct SetLooperLevel { float level; TV_ACTION_EQUALITY(SetLooperLevel); };
struct ToggleRecording { TV_ACTION_EQUALITY(ToggleRecording); };
struct LoadCabinetIr { TV_ACTION_EQUALITY(LoadCabinetIr); };
struct ShowTuner { bool open; TV_ACTION_EQUALITY(ShowTuner); };
struct ShowSettings { bool open; TV_ACTION_EQUALITY(ShowSettings); };
struct ShowSavePanel { bool open; TV_ACTION_EQUALITY(ShowSavePanel); };
struct BeginSave { TV_ACTION_EQUALITY(BeginSave); };
struct SaveRig { TV_ACTION_EQUALITY(SaveRig); };
struct EditRigName { std::string text; TV_ACTION_EQUALITY(EditRigName); };
struct LoadRig { RigListEntry rig; TV_ACTION_EQUALITY(LoadRig); };
struct SaveRigAs { std::string name; TV_ACTION_EQUALITY(SaveRigAs); };
struct RequestDeleteRig { std::string name; TV_ACTION_EQUALITY(RequestDeleteRig); };
struct ImportRig { TV_ACTION_EQUALITY(ImportRig); };
struct ExportRig { TV_ACTION_EQUALITY(ExportRig); };
struct Confirm { TV_ACTION_EQUALITY(Confirm); };
struct Cancel { TV_ACTION_EQUALITY(Cancel); };
struct QuitDiscarding { TV_ACTION_EQUALITY(QuitDiscarding); };
struct Quit { TV_ACTION_EQUALITY(Quit); };
struct ShowAbout { bool open; TV_ACTION_EQUALITY(ShowAbout); };
struct OpenPresetFolder { TV_ACTION_EQUALITY(OpenPresetFolder); };
struct ExportPlugin { TV_ACTION_EQUALITY(ExportPlugin); };
// Absent names mean the system default device.
struct SelectInputDevice { std::optional<std::string> name; TV_ACTION_EQUALITY(SelectInputDevice); };
struct SelectOutputDevice { std::optional<std::string> name; TV_ACTION_EQUALITY(SelectOutputDevice); };
struct SetSampleRate { std::uint32_t hz; TV_ACTION_EQUALITY(SetSampleRate); };
struct SetBufferFrames { std::uint32_t frames; TV_ACTION_EQUALITY(SetBufferFrames); };
struct RestartAudio { TV_ACTION_EQUALITY(RestartAudio); };
struct Undo { TV_ACTION_EQUALITY(Undo); };
struct Redo { TV_ACTION_EQUALITY(Redo); };
struct SetAppearance { ThemePrefs prefs; TV_ACTION_EQUALITY(SetAppearance); };

#undef TV_ACTION_EQUALITY

}  // namespace actions

using Action = std::variant<
    actions::SelectModule, actions::SetModuleEnabled, actions::ResetModule, actions::ResetChain, actions::AddModule,
    actions::RemoveModule, actions::MoveModule, actions::SwapModules, actions::SetControl, actions::BeginGesture,
    actions::EndGesture, actions::SetMasterLevel, actions::SetPeakGuardEnabled, actions::SetPeakGuardMode,
    actions::SetPeakGuardControl, actions::SetTempo, actions::TapTempo, actions::ToggleBypass, actions::SwapSlots,
    actions::CopyToOtherSlot, actions::ToggleDemoRiff, actions::SelectDemoRiff, actions::LooperCommand,
    actions::SetLooperLevel, actions::ToggleRecording, actions::LoadCabinetIr, actions::ShowTuner,
    actions::ShowSettings, actions::ShowSavePanel, actions::BeginSave, actions::SaveRig, actions::EditRigName,
    actions::LoadRig, actions::SaveRigAs, actions::RequestDeleteRig, actions::ImportRig, actions::ExportRig,
    actions::Confirm, actions::Cancel, actions::QuitDiscarding, actions::Quit, actions::ShowAbout,
    actions::OpenPresetFolder, actions::ExportPlugin, actions::SelectInputDevice, actions::SelectOutputDevice,
    actions::SetSampleRate, actions::SetBufferFrames, actions::RestartAudio, actions::Undo, actions::Redo,
    actions::SetAppearance>;

static_assert(std::variant_size_v<Action> == 52);

// The actions of one frame in order of first occurrence, and a flag that views may
// raise; merging ORs the flags.
struct FrameActions {
    std::vector<Action> actions;
    bool flag = false;
};

// Different alternatives never match; the same alternative matches when every field
// does, floats compared as numbers.
bool actions_equal(const Action& a, const Action& b);
bool action_equals_any(const Action& action, const std::vector<Action>& queued);
// Appends unless an equal action is already queued (a repeated interface pass or a
// double click acts once).
void queue_action(FrameActions& list, Action action);
// Queues each of the source's actions in order into the target and ORs the flags.
void merge_frame_actions(FrameActions& target, FrameActions source);

}  // namespace tv::app

/*
 * Declares the one object a host holds as both audio processor and edit controller, so the two
 * sides meet in shared members and need no messages between them. It starts in create() with one
 * reference and lives by a single count, whichever interface pointer the host uses. Host calls on
 * the controller side and process() may run on different threads, so the small state they share
 * sits in atomics. The larger parts hang off three owning pointers that the accessors hand out as
 * plain references. Two small base classes keep apart the setState calls that would otherwise fall
 * into one override.
 */
#pragma once

#include "plugin/controls_shared.hpp"
#include "plugin/host_bridge.hpp"
#include "plugin/vst3/interfaces.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace tv::plugin {

// IComponent and IEditController share setState's signature but not its meaning;
// each facet routes its own to a distinct name.
class ComponentFacet : public vst3::IComponent {
public:
    // Marked final so that no class below can override setState for both bases at once;
    // PluginComponent has to fill in component_set_state instead.
    vst3::tresult setState(vst3::IBStream* state) final { return component_set_state(state); }
    virtual vst3::tresult component_set_state(vst3::IBStream* state) = 0;
};

class ControllerFacet : public vst3::IEditController {
public:
    // Reached through an IEditController or ControllerFacet pointer. On a PluginComponent itself
    // the name setState is ambiguous between the two facets and does not compile.
    vst3::tresult setState(vst3::IBStream* state) final { return controller_set_state(state); }
    virtual vst3::tresult controller_set_state(vst3::IBStream* state) = 0;
};

// The single plug-in object: processor and edit controller at once.
class PluginComponent final : public ComponentFacet,
                              public vst3::IAudioProcessor,
                              public ControllerFacet,
                              public vst3::IUnitInfo,
                              public vst3::IProgramListData,
                              public vst3::IProcessContextRequirements {
public:
    // Also the starting value of max_block_, so the two stay in step when this number changes.
    static constexpr std::uint32_t max_block_frames = 8192;
    static constexpr std::uint32_t latency_true_peak = 384;

    // One reference owned by the caller.
    static PluginComponent* create();

    // The interface for an id with one added reference, or null (nothing added).
    void* interface_for(const void* iid);

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    // Several of the interfaces bring in FUnknown, and this one override serves them together, so
    // references taken through different interface pointers add up in refs_.
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    // IPluginBase sits under both IComponent and IEditController, so initialize and terminate
    // called through either side land in the same override on the same object.
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult component_set_state(vst3::IBStream* state) override;
    // IEditController declares getState with this signature too and no facet splits it, so this
    // one body answers for both sides: the component's and the controller's saved state are
    // written by the same code.
    vst3::tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index, vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    // Runs on the host's audio thread, where a PluginMutex may be tried but not waited for.
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    // Receives the controller's own saved state, whereas setComponentState hands the controller
    // the state of the processor side.
    vst3::tresult controller_set_state(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    // Null is a regular answer: a binary without the bundle's editor has no editor window to show.
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IUnitInfo
    vst3::int32 getUnitCount() override;
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override;
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::CString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId, vst3::int32 programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::int16 midiPitch,
                                      vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override;
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex, vst3::int32 channel,
                               vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex, vst3::IBStream* data) override;

    // IProgramListData
    vst3::tresult programDataSupported(vst3::ProgramListID listId) override;
    vst3::tresult getProgramData(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::IBStream* data) override;
    vst3::tresult setProgramData(vst3::ProgramListID listId, vst3::int32 programIndex, vst3::IBStream* data) override;

    // These accessors dereference without a test, so the pointers must be set from construction
    // on. The references extend no lifetime; a caller needs its own reference to the component
    // while it uses one.
    ControlsShared& controls() { return *controls_; }
    HostBridge& bridge() { return *bridge_; }
    GuardedProcessor& processor() { return *processor_; }

private:
    // Private together with the destructor, so an instance cannot live on the stack or in a plain
    // unique_ptr, where the reference count would not govern its end.
    PluginComponent();
    ~PluginComponent() = default;

    // Loads program `index` of the list "Rigs" as its program data would; false when it has no rig.
    bool load_program(std::int32_t index);
    // The guard mode the controller's rack asks for, and its move into a running chain.
    std::uint8_t wanted_guard_override() const;
    void take_wanted_guard();
    void apply_host_changes(vst3::IParameterChanges* changes);
    void record_host_changes(vst3::IParameterChanges* changes);
    // A host may leave the process context out, so the pointer can be null.
    void set_transport(const vst3::ProcessContext* context);

    // Starts at 1 for the reference that create() returns; the creator must not add another for
    // itself.
    std::atomic<std::int64_t> refs_{1};
    // Shared ownership, as for bridge_: another holder can keep either alive after the component
    // is gone.
    std::shared_ptr<ControlsShared> controls_;
    std::shared_ptr<HostBridge> bridge_;
    // Owned by the component alone. Members are destroyed in reverse order, so the processor goes
    // while controls_ and bridge_ are still held here; moving it above them would turn that round.
    std::unique_ptr<GuardedProcessor> processor_;
    // A read before any store sees 8192 frames, not zero.
    std::atomic<std::uint64_t> max_block_{max_block_frames};
    // Each of these atomics is loaded and stored on its own, so a reader that takes two of them
    // may see one before and the other after a change.
    std::atomic<std::int32_t> selected_unit_{0};
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<std::uint8_t> input_layout_{2};
    // The guard mode the chain runs with, frozen at activation or processing start.
    std::atomic<std::uint8_t> running_guard_{guard_override_none};
    std::atomic<double> program_value_{0.0};
    // Inputs are copied through here, so an input that is the other output's
    // buffer is not overwritten before it is read.
    std::unique_ptr<float[]> scratch_;
};

}  // namespace tv::plugin

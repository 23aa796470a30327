/*
 * Declares the method tables through which a host and the plug-in call each other. A host starts
 * at the factory, whose createInstance hands out objects; buses, activation and state go through
 * IComponent, audio through IAudioProcessor, and parameters through IEditController, which can
 * also create an IPlugView. Calls in the other direction go to objects the host supplies, such as
 * IComponentHandler, IPlugFrame and IRunLoop. Calls are made by table position, so adding,
 * removing or reordering a virtual method breaks the binary contract even though the code still
 * compiles.
 */
#pragma once

// The VST3 interfaces, each method in its slot order (slots 0-2 are FUnknown's).

#include "plugin/vst3/base.hpp"
#include "plugin/vst3/structs.hpp"

namespace tv::plugin::vst3 {

// Named in signatures ahead of their definitions: createView returns an IPlugView, setFrame takes
// an IPlugFrame and notify takes an IMessage. A pointer does not need the complete type.
class IPlugView;
class IPlugFrame;
class IMessage;

class IPluginBase : public FUnknown {
public:
    // The words keep their written order, so this id starts with the bytes 22 88 8D DB. A derived
    // interface has to declare its own iid; without one the name would resolve to the base's id
    // and comparisons would match the wrong interface.
    static constexpr InterfaceId iid = make_interface_id(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    // Initialize and terminate take slots 3 and 4, so the methods added by IComponent and by
    // IEditController both start at slot 5.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    // Valid indices run from 0 to countClasses() - 1.
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and iid point to 16-byte ids, not to text.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Single inheritance appends to the table: getClassInfo2 lands in slot 7, after the four factory
// methods in 3 to 6, so the same pointer also serves a caller that knows just IPluginFactory.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr InterfaceId iid = make_interface_id(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr InterfaceId iid = make_interface_id(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    // An incomplete PClassInfoW is enough for this pointer parameter, but code that fills the
    // record would need its full layout.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

class IBStream : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // The count comes back apart from the result code, so a reader has to check numBytesRead
    // before it treats the buffer as full.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // The mode is one of the kIBSeek constants. Since pos is signed, an offset from the current
    // position or the end can be negative.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

class IComponent : public IPluginBase {
public:
    static constexpr InterfaceId iid = make_interface_id(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // As a parameter, TUID decays to a pointer: the callee writes all 16 bytes, and
    // sizeof(classId) would give the size of a pointer.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    // The index counts within one media type and direction, so the first audio input and the first
    // audio output both have index 0.
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Derives from FUnknown and not from IComponent, so a class implementing both holds two FUnknown
// bases and two method tables. Its queryInterface has to return the pointer cast to the requested
// interface; with the other one, the host would call the wrong slots.
class IAudioProcessor : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The two arrays hold one speaker mask per bus, numIns and numOuts entries long.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // Success is kResultTrue, which is 0, so using the result directly as a boolean reads the
    // answer backwards.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    // The usual order is setupProcessing while inactive, then setActive(1), setProcessing(1) and
    // the process calls. Anything sized from maxSamplesPerBlock has to be ready before the first
    // block.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Hosts call this on the real-time audio thread, so blocking locks, allocation and file access
    // here risk dropouts.
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    virtual uint32 getProcessContextRequirements() = 0;
};

class IComponentHandler : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // One user gesture is beginEdit, any number of performEdit calls, then endEdit with the same
    // id. Without the endEdit the host still sees the control as held.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // The flags combine in one call: kParamValuesChanged | kLatencyChanged is 4 | 8 = 12.
    virtual tresult restartComponent(int32 flags) = 0;
};

class IEditController : public IPluginBase {
public:
    static constexpr InterfaceId iid = make_interface_id(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the state written by IComponent::getState, whereas the setState and getState below
    // carry the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // String128 decays to TChar* here, so the limit of 128 units is not checked by the compiler;
    // it matches the default capacity of copy_to_string128.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    // The two conversions and getParamNormalized return the value itself, so they have no result
    // code to report an unknown id.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The name "editor" is the usual request; null means no view.
    virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult setKnobMode(int32 mode) = 0;
    // With onlyCheck set, the call asks whether help is available and opens nothing.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IConnectionPoint : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

class IAttributeList : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    virtual tresult setInt(FIDString id, int64 value) = 0;
    virtual tresult getInt(FIDString id, int64& value) = 0;
    virtual tresult setFloat(FIDString id, double value) = 0;
    virtual tresult getFloat(FIDString id, double& value) = 0;
    virtual tresult setString(FIDString id, const TChar* string) = 0;
    // The size is in bytes, not in characters: a full String128 is 256.
    virtual tresult getString(FIDString id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(FIDString id, const void* data, uint32 sizeInBytes) = 0;
    // Hands back a pointer instead of filling a buffer, so the caller neither provides storage nor
    // frees the bytes.
    virtual tresult getBinary(FIDString id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString getMessageID() = 0;
    virtual tresult setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 getUnitCount() = 0;
    // Takes a position from 0 to getUnitCount() - 1, not a unit id; the id is what the call
    // reports in UnitInfo. The program methods below take list ids, while getProgramListInfo again
    // takes a position.
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
    // A programIndex of 0 or more makes the first argument a program list id; a negative one makes
    // it a unit id.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

class IProgramListData : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
    virtual tresult programDataSupported(ProgramListID listId) = 0;
    virtual tresult getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
};

class IPlugView : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // The type tells how to read parent. For kPlatformTypeX11EmbedWindowID it carries an X11
    // window id in pointer form and must not be dereferenced.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The host answers a granted request by calling onSize on the view, possibly before this call
    // returns, so the view has to tolerate that re-entry.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IEventHandler : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    // Each registration needs its matching unregister call before the handler is destroyed, or the
    // loop would call through a dangling pointer.
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // The offset counts samples from the start of the current block, and index runs from 0 to
    // getPointCount() - 1.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 getParameterCount() = 0;
    // May be null.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // The id travels as an address because it is a reference. Taking it by value would change the
    // binary call while leaving the source of callers untouched.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult getName(String128 name) = 0;
    // Inside this declaration the parameter iid hides the static member of that name. On success
    // the caller owns a reference to the object in obj and has to release it.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// The plug-in's own class id: the 16 ASCII bytes "TessarvolindEfft".
inline constexpr InterfaceId plugin_class_id = make_interface_id(0x54657373, 0x6172766F, 0x6C696E64, 0x45666674);

}  // namespace tv::plugin::vst3

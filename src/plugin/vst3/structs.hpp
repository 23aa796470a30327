/*
 * Lays out the records and constants that a host and the plug-in exchange by address. ProcessSetup
 * announces the format, ProcessData then carries each block with its buses, parameter changes and
 * transport, and the info records describe classes, parameters, buses, units and program lists.
 * Both sides read the fields at fixed offsets, so field order, types and array lengths are part of
 * the contract; the static_asserts stop the build when a checked size or offset moves.
 */
#pragma once

// Structures and constants of the VST3 binary interface (natural alignment).

#include "plugin/vst3/base.hpp"

#include <cstddef>

namespace tv::plugin::vst3 {

// Declared here because interfaces.hpp includes this header; including it back would be circular,
// and ProcessData holds just pointers.
class IParameterChanges;
class IEventList;

struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
    // Static members take no space in a record, so constants like these leave the checked sizes
    // unchanged.
    static constexpr int32 kClassesDiscardable = 1;
    static constexpr int32 kLicenseCheck = 2;
    static constexpr int32 kComponentNonDiscardable = 8;
    static constexpr int32 kUnicode = 16;
};

struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
};

// The first four fields repeat PClassInfo at the same offsets. Array lengths include the
// terminator, so a 64-byte name holds at most 63 bytes of text.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Its layout is not needed: the optional factory 3 is never offered.
struct PClassInfoW;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // The three int32 fields end at byte 12, and alignment of the double adds 4 bytes of padding
    // to reach 16.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel: in a stereo bus the value 3 marks both channels as silent.
    uint64 silenceFlags;
    // Both members are the same pointer slot. ProcessData::symbolicSampleSize decides which one to
    // read; the wrong one would reinterpret the samples.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // Holds transport bits such as kPlaying together with the Valid bits. A field that has a Valid
    // bit is meaningful only while that bit is set, so tempo needs a test of kTempoValid first.
    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;

    static constexpr uint32 kPlaying = 1u << 1;
    static constexpr uint32 kCycleActive = 1u << 2;
    static constexpr uint32 kRecording = 1u << 3;
    static constexpr uint32 kSystemTimeValid = 1u << 8;
    static constexpr uint32 kProjectTimeMusicValid = 1u << 9;
    static constexpr uint32 kTempoValid = 1u << 10;
    static constexpr uint32 kBarPositionValid = 1u << 11;
    static constexpr uint32 kCycleValid = 1u << 12;
    static constexpr uint32 kTimeSigValid = 1u << 13;
    static constexpr uint32 kSmpteValid = 1u << 14;
    static constexpr uint32 kClockValid = 1u << 15;
    static constexpr uint32 kContTimeValid = 1u << 17;
    static constexpr uint32 kChordValid = 1u << 18;
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when a host just delivers parameter changes, so the buffers must not be assumed
    // usable.
    int32 numSamples;
    // Counts buses, not channels; the channels of a bus are in its AudioBusBuffers::numChannels.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Hosts may pass null, so test it before reading the transport.
    ProcessContext* processContext;
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not values: 0 is continuous, 1 a switch with two values, and n gives n + 1
    // values.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;

    static constexpr int32 kCanAutomate = 1;
    static constexpr int32 kIsReadOnly = 2;
    static constexpr int32 kIsWrapAround = 4;
    static constexpr int32 kIsList = 8;
    static constexpr int32 kIsHidden = 16;
    static constexpr int32 kIsProgramChange = 1 << 15;
    static constexpr int32 kIsBypass = 1 << 16;
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;

    static constexpr uint32 kDefaultActive = 1;
    static constexpr uint32 kIsControlVoltage = 2;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Holds edges, not a size: left 10 and right 110 make a width of 100.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// Event records are never read (no event buses); the list interface only needs the name.
struct Event;

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);
// The offsets follow from the lengths: 16 + 4 + 32 + 64 = 116, then 4 for the flags, 128 for
// subCategories and three times 64, which gives 440.
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, processContext) == 72);
// Padding follows state, so sampleRate starts at 8. The last field ends at byte 108, and the
// 8-byte alignment rounds the size up to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// A String128 is 256 bytes, so three of them after the 4-byte id put stepCount at 4 + 768 = 772.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ViewRect) == 16);

// Constants.
inline constexpr const char8* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char8* kVstComponentControllerClass = "Component Controller Class";
// The type a host passes is text in its own memory, so compare the characters and not the
// pointers.
inline constexpr const char8* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// The types in this group are all aliases of int32, so the compiler accepts swapped arguments;
// kEvent, kOutput, kAux and kAdvanced are all 1.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;

// The shifts are done in 32 bits and widened afterwards, so a speaker bit from 32 up would need a
// 64-bit literal.
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Mono is its own bit, 0x80000, and not the left speaker alone; stereo is 1 | 2 = 3.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kEmpty = 0;

inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
// Values for processMode, a separate set from the IoMode constants above even where the numbers
// agree.
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

inline constexpr uint32 kNoTail = 0;
// The largest uint32 is reserved for an endless tail, so it cannot stand for a sample count.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

inline constexpr int32 kReloadComponent = 1;
inline constexpr int32 kIoChanged = 2;
inline constexpr int32 kParamValuesChanged = 4;
inline constexpr int32 kLatencyChanged = 8;
inline constexpr int32 kParamTitlesChanged = 16;
inline constexpr int32 kMidiCCAssignmentChanged = 32;
inline constexpr int32 kNoteExpressionChanged = 64;
inline constexpr int32 kIoTitlesChanged = 128;

// These three equal root_unit_id, no_parent_unit and no_program_list in units.hpp and have to stay
// equal, because unit rows use those values.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// Bits for getProcessContextRequirements, numbered differently from ProcessContext::state:
// kNeedTempo is bit 6 while kTempoValid is bit 10, the position kNeedTransportState has here.
inline constexpr uint32 kNeedSystemTime = 1u << 0;
inline constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1u << 3;
inline constexpr uint32 kNeedCycleMusic = 1u << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
inline constexpr uint32 kNeedTempo = 1u << 6;
inline constexpr uint32 kNeedTimeSignature = 1u << 7;
inline constexpr uint32 kNeedChord = 1u << 8;
inline constexpr uint32 kNeedFrameRate = 1u << 9;
inline constexpr uint32 kNeedTransportState = 1u << 10;

inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

}  // namespace tv::plugin::vst3

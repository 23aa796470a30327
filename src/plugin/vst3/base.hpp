#pragma once

// The VST3 binary interface as Linux x86-64 hosts call it: fixed-width types,
// result codes, interface ids and FUnknown. Written from the published facts of
// the interface; no vendor header is used.

#include <array>
#include <cstdint>
#include <cstring>

namespace tv::plugin::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = TChar[128];
using CString = const char8*;
using FIDString = const char8*;
using TUID = char8[16];
using tresult = std::int32_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using SampleRate = double;
using TSamples = std::int64_t;
using TQuarterNotes = double;
using SpeakerArrangement = std::uint64_t;
using Sample32 = float;
using Sample64 = double;
using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using ScaleFactor = float;
using FileDescriptor = int;
using TimerInterval = std::uint64_t;

// Linux and macOS use small integers; the COM values are Windows only.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// An interface id: the four written words, each most significant byte first.
// Windows stores the first words in COM order instead; Linux hosts do not.
using InterfaceId = std::array<std::uint8_t, 16>;

constexpr InterfaceId make_interface_id(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    InterfaceId id{};
    const std::uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) id[w * 4 + i] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * i));
    }
    return id;
}

// Whether the 16 bytes a host passed name this id; a null pointer names nothing.
inline bool same_id(const void* tuid, const InterfaceId& id) {
    return tuid != nullptr && std::memcmp(tuid, id.data(), id.size()) == 0;
}

// Interfaces are pure abstract classes without destructors: a virtual destructor
// would add two slots and shift every method a host calls by number.
class FUnknown {
public:
    static constexpr InterfaceId iid = make_interface_id(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult queryInterface(const TUID id, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

}  // namespace tv::plugin::vst3

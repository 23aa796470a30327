#pragma once

// The bodies of the libFuzzer targets. Each test binary holds its area's bodies
// and runs them over their seeds; tests/support/fuzz_entry.cpp makes one of
// them a libFuzzer entry point in the fuzz builds. Each aborts on a fault.

#include <cstddef>
#include <cstdint>

namespace tv::test {

// The rig file reader: text to a document and back.
int fuzz_rig_text(const std::uint8_t* data, std::size_t size);
// The settings file reader, and its "lastPreset" reader on its own.
int fuzz_settings_text(const std::uint8_t* data, std::size_t size);
// The cabinet impulse WAV reader: a file's bytes to an impulse ready for a chain.
int fuzz_wav_impulse(const std::uint8_t* data, std::size_t size);

}  // namespace tv::test

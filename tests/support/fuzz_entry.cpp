// The libFuzzer entry point of one fuzz executable: TV_FUZZ_BODY names the body
// from tv_test/fuzz_targets.hpp it runs.

#include "tv_test/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tv::test::TV_FUZZ_BODY(data, size);
}

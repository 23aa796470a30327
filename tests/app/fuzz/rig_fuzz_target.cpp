// Fuzz body for the rig file reader (tv_test/fuzz_targets.hpp).

#include "app/preset_json.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <cstdlib>
#include <string_view>

namespace tv::test {

int fuzz_rig_text(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = app::read_rig_text(text);
    if (!read) {
        if (read.error().empty()) std::abort();
        return 0;
    }
    // Whatever reads is written as a file that reads back to the same document.
    const auto again = app::read_rig_text(app::write_rig_text(*read));
    if (!again || !(*again == *read)) std::abort();
    return 0;
}

}  // namespace tv::test

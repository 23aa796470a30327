// Fuzz body for the settings file reader (tv_test/fuzz_targets.hpp).

#include "app/storage/settings_json.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <cstdlib>
#include <string_view>

namespace tv::test {

int fuzz_settings_text(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto last = app::read_last_preset(text); !last && last.error().empty()) std::abort();
    const auto read = app::read_settings_text(text);
    if (!read) {
        if (read.error().empty()) std::abort();
        return 0;
    }
    // Whatever reads is written as a file that reads back to the same record.
    const auto again = app::read_settings_text(app::write_settings_text(*read));
    if (!again || !(*again == *read)) std::abort();
    const app::StoredAudio normal = app::normalise_stored_audio(read->audio);
    if (normal != app::normalise_stored_audio(normal)) std::abort();
    return 0;
}

}  // namespace tv::test

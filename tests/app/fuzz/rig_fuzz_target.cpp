// Fuzz body for the rig file reader (tv_test/fuzz_targets.hpp).

#include "app/storage/preset_json.hpp"
#include "engine/rigs/preset_document.hpp"
#include "tv_test/fuzz_targets.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace tv::test {

int fuzz_rig_text(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = app::read_rig_text(text);
    if (!read) {
        if (read.error().empty()) std::abort();
        return 0;
    }
    // Whatever reads is written as a file that reads back to the same document. A number
    // beyond the float range reads as infinite and is written as null (the rack clamps it
    // before anything is saved), so only such a document may fail to read back as it was.
    const std::string written = app::write_rig_text(*read);
    const auto again = app::read_rig_text(written);
    if ((!again || !(*again == *read)) && written.find("null") == std::string::npos) std::abort();
    // What the program saves is the rack's own document: that one always reads back.
    if (const auto rack = engine::rack_from_document(*read)) {
        const engine::PresetDocument saved = engine::document_from_rack(read->name, *rack);
        const auto reread = app::read_rig_text(app::write_rig_text(saved));
        if (!reread || !(*reread == saved)) std::abort();
    }
    return 0;
}

}  // namespace tv::test

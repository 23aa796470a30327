#pragma once

#include "kit/context.hpp"

#include <cstdint>
#include <optional>

namespace tv::ui {

// What a host that lends its frame surface reported about itself, kept in the temporary
// interface memory of the editor's context (never saved). The desktop program writes none.

inline constexpr std::uint32_t no_host_language = 10;

// The host's appearance: true dark, false light; none until the host reports one.
void store_host_dark(kit::Context& context, bool dark);
std::optional<bool> read_host_dark(const kit::Context& context);

// The host's interface language, 0..9 in the order of kit::Language; 10 when none.
void store_host_language(kit::Context& context, std::uint32_t language);
std::uint32_t read_host_language(const kit::Context& context);

// The host language was applied: the settings page shows the language as the host's.
void mark_host_language_locked(kit::Context& context);

}  // namespace tv::ui

#pragma once

// Font files built into the kit (constant data, valid for the whole run).

#include <span>

namespace tv::kit {

// The variable interface font as published (wght 100-900, opsz 14-32).
std::span<const unsigned char> embedded_inter_variable();
// Static instances of it at opsz 14 for weights 400, 500 and 600; empty for others.
std::span<const unsigned char> embedded_inter_instance(int weight);
// The toolkit's default proportional and monospace fonts.
std::span<const unsigned char> embedded_dejavu_sans();
std::span<const unsigned char> embedded_dejavu_sans_mono();

}  // namespace tv::kit

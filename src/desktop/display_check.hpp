#pragma once

// Why no window can open, told as the player can act on it: an X server named by DISPLAY
// that refused the connection or does not answer is not the same as no window system set.

#include <optional>
#include <string>
#include <string_view>

namespace tv::desktop {

// Whether something listens where the DISPLAY name points (the local socket of ":N" or
// "unix:N", else TCP port 6000 + N on the host); none when the name cannot be read.
std::optional<bool> x11_server_answers(std::string_view display);

// The reason the X server named by DISPLAY cannot be used, or none when DISPLAY is unset
// or its server takes a connection.
std::optional<std::string> x11_display_problem();

// The start-up error when SDL found no usable window system under `driver` (empty when
// it found none at all).
std::string no_display_text(std::string_view driver);

}  // namespace tv::desktop

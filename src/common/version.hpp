/*
 * Holds the program's name and version as compile-time constants.
 */
#pragma once

namespace tv {

inline constexpr const char* kProductName = "tessarvolind";
inline constexpr const char* kVersion = "0.1.14";

}  // namespace tv

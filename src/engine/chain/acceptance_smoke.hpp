#pragma once

#include "common/result.hpp"

#include <string>

namespace tv::engine {

// Renders demo riff 0 through the default rack and writes "preview.f32le" and
// "report.json" into an existing folder. Never creates the folder.
// Success carries a one-line summary; failure the error text shown to the user.
Result<std::string, std::string> run_acceptance_smoke(const std::string& output_dir);

}  // namespace tv::engine

#pragma once

#include "engine/live/audio_error.hpp"

namespace tv::audio {

using engine::AudioError;

}  // namespace tv::audio

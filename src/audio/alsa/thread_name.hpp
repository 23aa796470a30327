#pragma once

#include "common/thread_name.hpp"

namespace tv::audio {

using tv::set_current_thread_name;

}  // namespace tv::audio

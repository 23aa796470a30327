#pragma once

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tv::audio {

// Names the calling thread. Linux keeps 15 bytes, so longer names are cut;
// a failure to name a thread is never a reason not to run it.
inline void set_current_thread_name(std::string_view name) {
    char buffer[16] = {};
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), 15));
    (void)::pthread_setname_np(::pthread_self(), buffer);
}

}  // namespace tv::audio

#pragma once

#include <string_view>

namespace tv {

// Names the calling thread, cut to the 15 bytes Linux keeps. A failure is ignored: a name is
// never a reason for a thread not to run.
void set_current_thread_name(std::string_view name);

}  // namespace tv

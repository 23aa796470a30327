/*
 * Names the calling thread through pthreads, cutting first because Linux rejects longer names
 * outright.
 */
#include "common/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace tv {

void set_current_thread_name(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace tv

#pragma once

// The stream layer over libasound: devices from the PCM name hints, opened
// non-blocking; each stream runs on its own named thread with preallocated
// buffers; xruns and suspends are recovered and counted here, other errors go
// to the error callback as a kind and an errno.

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <memory>
#include <string>

#include "audio/alsa/stream_layer.hpp"

namespace tv::audio {

// ALSA error handler that prints nothing.
void silent_alsa_error_handler(const char* file, int line, const char* function, int error, const char* format,
                               va_list args);

// snd_lib_error_set_local: installs a handler for the calling thread and
// returns the previous one.
snd_local_error_handler_t set_local_alsa_error_handler(snd_local_error_handler_t handler);

// Silences ALSA's own diagnostics on the calling thread for its lifetime and
// then puts the previous handler back.
class AlsaSilence {
public:
    AlsaSilence();
    ~AlsaSilence();
    AlsaSilence(const AlsaSilence&) = delete;
    AlsaSilence& operator=(const AlsaSilence&) = delete;

private:
    snd_local_error_handler_t previous_;
};

// The process's ALSA host.
StreamHost& alsa_host();

// A device object for any PCM name (also ones with arguments, such as
// "hw:0,0"), whether or not the name hints list it.
std::unique_ptr<Device> alsa_device(std::string pcm_name);

}  // namespace tv::audio

/*
 * Supplies the built-in configuration from two base addresses set by the build and the root
 * certificates linked into the program.
 */
#include "update/update_config.hpp"

#ifndef TV_UPDATE_SERVICE_BASE
#error "TV_UPDATE_SERVICE_BASE must be defined by the build"
#endif
#ifndef TV_DOWNLOAD_SERVER_BASE
#error "TV_DOWNLOAD_SERVER_BASE must be defined by the build"
#endif

namespace tv::update {

// Generated at build time from the ca-certificates bundle.
extern const char kTrustedRootsPem[];
extern const unsigned long kTrustedRootsPemSize;

const UpdateConfig& default_update_config() {
    // Initialised once, on the first call, even with several threads; the reference stays valid
    // until exit.
    static const UpdateConfig config{
        TV_UPDATE_SERVICE_BASE,
        TV_DOWNLOAD_SERVER_BASE,
        std::string_view(kTrustedRootsPem, kTrustedRootsPemSize),
    };
    return config;
}

}  // namespace tv::update

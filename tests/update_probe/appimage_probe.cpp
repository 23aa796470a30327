// Prints the AppImage installation this program finds for itself, or "none".
#include "update/appimage.hpp"

#include <cstdio>

int main() {
    const auto installation = tv::update::locate_running_appimage();
    if (!installation) {
        std::puts("none");
        return 0;
    }
    std::printf("%s %llu %llu %lld\n", installation->path.c_str(), static_cast<unsigned long long>(installation->device),
                static_cast<unsigned long long>(installation->inode), static_cast<long long>(installation->size));
    return 0;
}

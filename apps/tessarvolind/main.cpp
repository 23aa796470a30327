#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessarvolind %s\n", TV_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: tessarvolind [--help | --version | --acceptance-smoke --output-dir <directory>]\n");
        return 0;
    }
    std::fprintf(stderr, "tessarvolind: the window is not available in this build\n");
    return 1;
}

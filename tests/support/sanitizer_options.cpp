// Points the sanitizers of a test binary at the project's suppression files, so a run by
// ctest or by hand reads the same list. Compiled into test binaries of sanitizer builds only.

extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "suppressions=" TV_SANITIZER_SUPPRESSIONS_DIR "/lsan.supp";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "suppressions=" TV_SANITIZER_SUPPRESSIONS_DIR "/tsan.supp";
}

}

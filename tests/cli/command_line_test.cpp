#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun run_program(const std::string& args) {
    std::string cmd = std::string("'") + TV_PROGRAM_PATH + "' " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int raw = pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

TEST(CommandLine, VersionPrintsNameAndVersion) {
    ProgramRun r = run_program("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tessarvolind 0.1.14\n");
}

}  // namespace

// The log level is read once, when the library loads. Each case runs a fresh process (the load
// probe) with its own property file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

extern char** environ;

namespace {

constexpr char kPropertyFileVariable[] = "MMUTILS_PROPERTY_FILE";

struct ProbeResult {
    int exitStatus = -1;
    std::string output;
};

// Runs the probe with MMUTILS_PROPERTY_FILE set to path and the rest of this process's
// environment (sanitizer options included).
ProbeResult gRunProbe(const std::string& path) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (strncmp(*variable, kPropertyFileVariable, strlen(kPropertyFileVariable)) != 0 ||
            (*variable)[strlen(kPropertyFileVariable)] != '=')
            variables.push_back(*variable);
    }
    variables.push_back(std::string(kPropertyFileVariable) + "=" + path);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    ProbeResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        char* argv[] = {const_cast<char*>(MMUTILS_LOAD_PROBE_PATH), nullptr};
        execve(MMUTILS_LOAD_PROBE_PATH, argv, envp.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

struct LevelCase {
    const char* label;
    std::optional<std::string> fileContent;  // no file at all when empty
    bool verbose;
    const char* path = nullptr;  // the property file named instead of the case's own
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.label;
}

class LogLevelAtLoadTest : public ::testing::TestWithParam<LevelCase> {
  protected:
    void SetUp() override {
        mDirectory = mmutils::test::scratchPath("loglevel");
        ASSERT_EQ(mkdir(mDirectory.c_str(), 0700), 0);
        mPath = mDirectory + "/properties";
    }
    void TearDown() override {
        unlink(mPath.c_str());
        rmdir(mDirectory.c_str());
    }

    std::string mDirectory;
    std::string mPath;
};

TEST_P(LogLevelAtLoadTest, DiagnosticsOnExactlyForLevelsOfOneOrMoreAsReadAtLoad) {
    const LevelCase& c = GetParam();
    if (c.fileContent) {
        FILE* file = fopen(mPath.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(c.fileContent->c_str(), file);
        ASSERT_EQ(fclose(file), 0);
    }
    const ProbeResult result = gRunProbe(c.path != nullptr ? c.path : mPath);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const int verbose = c.verbose ? 1 : 0;
    // The probe flips the property between its two queries: the second must behave as the first.
    EXPECT_EQ(result.output, "verbose-at-load=" + std::to_string(verbose) +
                                 " verbose-after-change=" + std::to_string(verbose) + "\n");
}

std::string gLevelLine(const std::string& value) {
    return "debug.mmutils.gralloc.loglevel=" + value + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Values, LogLevelAtLoadTest,
    ::testing::Values(
        LevelCase{"NoFile", std::nullopt, false},
        LevelCase{"NoKey", std::string("debug.other=1\n"), false},
        LevelCase{"Zero", gLevelLine("0"), false}, LevelCase{"Letters", gLevelLine("abc"), false},
        LevelCase{"Negative", gLevelLine("-3"), false}, LevelCase{"Empty", gLevelLine(""), false},
        LevelCase{"SignWithoutDigits", gLevelLine("+-3"), false},
        LevelCase{"One", gLevelLine("1"), true}, LevelCase{"Two", gLevelLine("2"), true},
        LevelCase{"Seven", gLevelLine("7"), true},
        LevelCase{"LeadingBlank", gLevelLine(" 7"), true},
        LevelCase{"PlusSign", gLevelLine("+3"), true},
        LevelCase{"DigitsThenLetters", gLevelLine("3abc"), true},
        // Decimal whatever the leading characters: neither octal, nor hexadecimal, nor binary.
        LevelCase{"LeadingZeroThenEight", gLevelLine("08"), true},
        LevelCase{"LeadingZeroThenTen", gLevelLine("010"), true},
        LevelCase{"HexOne", gLevelLine("0x1"), false},
        LevelCase{"HexOneUpperCase", gLevelLine("0X1"), false},
        LevelCase{"BinaryOne", gLevelLine("0b1"), false},
        LevelCase{"ZeroThenHexDigit", gLevelLine("0f"), false},
        LevelCase{"OneThenLetters", gLevelLine("1abc"), true},
        LevelCase{"Int32Max", gLevelLine("2147483647"), true},
        LevelCase{"Int32Min", gLevelLine("-2147483648"), false},
        // Beyond 32 bits the value is clamped, never cut to its low bits: 2^32 would read as 0,
        // -(2^32 - 1) as 1.
        LevelCase{"HugePositive", gLevelLine("99999999999"), true},
        LevelCase{"TwoToThe32", gLevelLine("4294967296"), true},
        LevelCase{"HugeNegative", gLevelLine("-99999999999"), false},
        LevelCase{"MinusTwoToThe32PlusOne", gLevelLine("-4294967295"), false},
        LevelCase{"ManyDigits", gLevelLine("000000000000000000000000000000000000000000000001"),
                  true},
        // Files the property read ignores, so that loading the library never reads without end.
        LevelCase{"DevZero", std::nullopt, false, "/dev/zero"},
        LevelCase{"LargerThan64KiB", gLevelLine("1") + std::string(64 * 1024, '#') + "\n", false}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.label; });

}  // namespace

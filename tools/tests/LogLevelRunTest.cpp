// --loglevel's run again, through the host property stand-in: the property is set for the run,
// and its previous value is back when the run ends, however it ends. The run again is this test
// program itself: started by runWithLogLevel, it writes down the property as it sees it and then
// ends as its arguments say.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include "LogLevelRun.h"
#include "support/ScratchFolder.h"

namespace {

constexpr char kLogLevelProperty[] = "debug.mmutils.gralloc.loglevel";
constexpr char kFileVariable[] = "MMUTILS_PROPERTY_FILE";

std::string gRead(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return "(no file)";
    int c = 0;
    while ((c = fgetc(file)) != EOF)
        text.push_back(static_cast<char>(c));
    fclose(file);
    return text;
}

void gWrite(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    ASSERT_EQ(fclose(file), 0);
}

// The run again: argv[1] how it ends, argv[2] where it writes "<property value>|<property file>".
int gRunAgainMain(char** argv) {
    char value[PROPERTY_VALUE_MAX];
    property_get(kLogLevelProperty, value, "(unset)");
    const char* file = getenv(kFileVariable);
    FILE* seen = fopen(argv[2], "w");
    if (seen == nullptr)
        return 99;
    fprintf(seen, "%s|%s", value, file != nullptr ? file : "");
    fclose(seen);
    const std::string ending = argv[1];
    if (ending == "killed")
        raise(SIGKILL);
    if (ending == "interrupted") {
        // As from the terminal: the interrupt reaches the waiting tool as well as the run.
        kill(getppid(), SIGINT);
        raise(SIGINT);
    }
    return atoi(ending.c_str());
}

class LogLevelRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mDirectory = mmutils::test::scratchPath("run");
        ASSERT_EQ(mkdir(mDirectory.c_str(), 0700), 0);
        mProperties = mDirectory + "/properties";
        mSeen = mDirectory + "/seen";
        unsetenv(kFileVariable);
    }
    void TearDown() override {
        unsetenv(kFileVariable);
        unlink(mProperties.c_str());
        unlink(mSeen.c_str());
        rmdir(mDirectory.c_str());
    }
    // runWithLogLevel with this program as the run again, ending as ending says.
    int run(const char* ending, int32_t logLevel) {
        unlink(mSeen.c_str());
        std::string self = "mmutils_layout_loglevel_test";
        std::string endingArgument = ending;
        char* argv[] = {self.data(), endingArgument.data(), mSeen.data(), nullptr};
        return mmutils::layout::runWithLogLevel(argv, logLevel);
    }

    std::string mDirectory;
    std::string mProperties;
    std::string mSeen;
};

TEST_F(LogLevelRunTest, TheRunSeesTheLevelAndThePreviousValueIsBackHoweverItEnds) {
    struct Ending {
        const char* ending;
        int status;
    };
    const Ending endings[] = {
        {"0", 0}, {"1", 1}, {"2", 2}, {"killed", 1}, {"interrupted", 1},
    };
    // The level's line comes last where there is one: setting and restoring it moves it there.
    const std::optional<std::string> befores[] = {
        std::nullopt,
        std::string("debug.other=x\n"),
        std::string("# comment\ndebug.other=x\n\ndebug.mmutils.gralloc.loglevel=0\n"),
        std::string("debug.mmutils.gralloc.loglevel=7\n"),
    };
    setenv(kFileVariable, mProperties.c_str(), 1);
    for (const std::optional<std::string>& before : befores) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.ending) + " with " + before.value_or("no file"));
            unlink(mProperties.c_str());
            if (before)
                gWrite(mProperties, *before);
            EXPECT_EQ(run(ending.ending, 3), ending.status);
            EXPECT_EQ(gRead(mSeen), "3|" + mProperties);
            // A file the run made is gone again.
            EXPECT_EQ(gRead(mProperties), before.value_or("(no file)"));
        }
    }
}

// With no file named, a temporary one stands in for the run; it is gone afterwards, and the
// variable is unset again.
TEST_F(LogLevelRunTest, WithoutAPropertyFileATemporaryOneServesTheRun) {
    {
        const mmutils::test::ScopedTmpdir tmpdir(mDirectory);
        EXPECT_EQ(run("0", 2), 0);
    }
    const std::string seen = gRead(mSeen);
    const std::string prefix = "2|" + mDirectory + "/mmutils-layout-";
    EXPECT_EQ(seen.substr(0, prefix.size()), prefix);
    EXPECT_EQ(access(seen.substr(2).c_str(), F_OK), -1) << seen.substr(2) << " is left";
    EXPECT_EQ(getenv(kFileVariable), nullptr);
}

// The property cannot be set: nothing is run, nothing is changed, and each problem is said once
// with its reason.
TEST_F(LogLevelRunTest, APropertyThatCannotBeSetRunsNothing) {
    struct Unsettable {
        std::string path;
        std::string lines;
    };
    const Unsettable cases[] = {
        {mDirectory + "/missing/properties",
         "mmutils-layout: cannot set debug.mmutils.gralloc.loglevel: No such file or directory\n"},
        {mDirectory,
         "properties_host: ignoring MMUTILS_PROPERTY_FILE=" + mDirectory +
             ": not a regular file\n"
             "mmutils-layout: cannot set debug.mmutils.gralloc.loglevel: Invalid argument\n"},
    };
    for (const Unsettable& c : cases) {
        setenv(kFileVariable, c.path.c_str(), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run("0", 1), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
        EXPECT_EQ(gRead(mSeen), "(no file)");
    }
    EXPECT_EQ(gRead(mDirectory + "/missing/properties"), "(no file)");

    // No file named, and none can be made where TMPDIR says: one line for the one problem.
    unsetenv(kFileVariable);
    const mmutils::test::ScopedTmpdir tmpdir(mDirectory + "/missing");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("0", 1), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mmutils-layout: cannot make a temporary property file: No such file or directory\n");
    EXPECT_EQ(gRead(mSeen), "(no file)");
}

}  // namespace

int main(int argc, char** argv) {
    if (mmutils::layout::isLogLevelRun())
        return argc == 3 ? gRunAgainMain(argv) : 98;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

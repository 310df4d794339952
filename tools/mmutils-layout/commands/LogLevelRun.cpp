#include "LogLevelRun.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cutils/properties.h>

#include "Messages.h"
#include "ToolConstants.h"

extern char** environ;

namespace mmutils::layout {
namespace {

// Set in the environment of the run again, so that it does not start another.
constexpr char kRunVariable[] = "MMUTILS_LAYOUT_REEXECUTED";
constexpr char kSelfPath[] = "/proc/self/exe";

#ifndef __ANDROID__
// On the host the properties live in the file MMUTILS_PROPERTY_FILE names. When none is named,
// a temporary one stands in for the run and is removed afterwards; a named one that setting the
// property made is removed again when restoring left it empty.
class HostPropertyFile {
  public:
    HostPropertyFile() {
        if (const char* named = getenv(kPropertyFileVariable)) {
            struct stat status = {};
            if (stat(named, &status) != 0 && errno == ENOENT)
                mMadePath = named;
            return;
        }
        const char* tmpdir = getenv("TMPDIR");
        std::string path = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                           "/mmutils-layout-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd >= 0 && close(fd) == 0 && setenv(kPropertyFileVariable, path.c_str(), 1) == 0) {
            mTemporaryPath = path;
            return;
        }
        mError = std::string("cannot make a temporary property file: ") + strerror(errno);
        if (fd >= 0)
            unlink(path.c_str());
    }
    // Why no property file stands in for the run; empty when one does.
    const std::string& error() const { return mError; }
    ~HostPropertyFile() {
        if (!mTemporaryPath.empty()) {
            unlink(mTemporaryPath.c_str());
            unsetenv(kPropertyFileVariable);
        }
        struct stat status = {};
        if (!mMadePath.empty() && stat(mMadePath.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode) && status.st_size == 0)
            unlink(mMadePath.c_str());
    }
    HostPropertyFile(const HostPropertyFile&) = delete;
    HostPropertyFile& operator=(const HostPropertyFile&) = delete;

  private:
    std::string mTemporaryPath;
    std::string mMadePath;  // named, and not there before the run
    std::string mError;
};
#endif

// Runs this program again and waits for it: its exit status, or kExitFailed. Interrupt and quit
// from the terminal reach the run (it has the default actions) but not this process, which must
// live on to restore the property.
// Why a property call failed: the host stand-in returns a negative errno, the device's -1 with
// errno set.
const char* gPropertyError(int result) {
    if (result < -1)
        return strerror(-result);
    return strerror(errno != 0 ? errno : EIO);
}

int gRunAgain(char** argv) {
    if (setenv(kRunVariable, "1", 1) != 0)
        return kExitFailed;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInterrupt = {};
    struct sigaction oldQuit = {};
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    // Whatever is buffered must not be written twice.
    fflush(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, kSelfPath, nullptr, &attributes, argv, environ);
    int waitStatus = 0;
    bool waited = false;
    if (spawned == 0) {
        pid_t ended = -1;
        while ((ended = waitpid(child, &waitStatus, 0)) < 0 && errno == EINTR) {
        }
        waited = ended == child;
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    posix_spawnattr_destroy(&attributes);
    unsetenv(kRunVariable);
    if (spawned != 0) {
        sayError(std::string("cannot run ") + kSelfPath + " again: " + strerror(spawned));
        return kExitFailed;
    }
    if (!waited || !WIFEXITED(waitStatus))
        return kExitFailed;
    return WEXITSTATUS(waitStatus);
}

}  // namespace

bool isLogLevelRun() {
    return getenv(kRunVariable) != nullptr;
}

int runWithLogLevel(char** argv, int32_t logLevel) {
#ifndef __ANDROID__
    // Without a file to keep it in, setting the property could only fail too: one line says why.
    const HostPropertyFile hostFile;
    if (!hostFile.error().empty()) {
        sayError(hostFile.error());
        return kExitFailed;
    }
#endif
    char previous[PROPERTY_VALUE_MAX] = "";
    property_get(kLogLevelProperty, previous, "");
    errno = 0;
    if (const int result = property_set(kLogLevelProperty, std::to_string(logLevel).c_str());
        result != 0) {
        sayError(std::string("cannot set ") + kLogLevelProperty + ": " + gPropertyError(result));
        return kExitFailed;
    }
    const int status = gRunAgain(argv);
    errno = 0;
    if (const int result = property_set(kLogLevelProperty, previous); result != 0) {
        sayError(std::string("cannot restore ") + kLogLevelProperty + " to " + quoted(previous) +
                 ": " + gPropertyError(result));
        return kExitFailed;
    }
    return status;
}

}  // namespace mmutils::layout

#include "StopSignals.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <mmutils/dump/OutputFile.h>

#include "Messages.h"
#include "Progress.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

constexpr struct {
    int number;
    const char* name;
} kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

sigset_t gStopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const auto& stop : kStopSignals)
        sigaddset(&set, stop.number);
    return set;
}

// A thread, not a handler: what the library does to remove its files (locks, the heap) is not
// for a handler, and a thread may wait for a commit in progress to end whole.
void gWaitForStop() {
    const sigset_t set = gStopSet();
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    silenceErrors();  // the run's own line about what the removal cut short is not said
    const dump::AbandonedOutputs abandoned = dump::abandonOutputs();
    const char* name = "a signal";
    for (const auto& stop : kStopSignals) {
        if (stop.number == number)
            name = stop.name;
    }
    std::string line =
        std::string(progressLineOpen() ? "\n" : "") + kProgramName + ": stopped by " + name;
    line += abandoned.committed != 0 ? " once every output was written\n"
                                     : ": its temporary files removed, every file as it was "
                                       "before the run\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // nothing more to be done about a standard error that is gone
    }
    signal(number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(number);
    _exit(128 + number);  // not reached: the signal's default action ends the process
}

}  // namespace

void stopCleanlyOnSignals() {
    const sigset_t set = gStopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(gWaitForStop).detach();
}

}  // namespace mmutils::layout

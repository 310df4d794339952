#include "Messages.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include <mmutils/dump/OutputFile.h>

namespace mmutils::layout {
namespace {

std::atomic<bool> gSilenced{false};

}  // namespace

void silenceErrors() {
    gSilenced = true;
}

void sayError(const std::string& message) {
    // The thread that silenced the errors ends the process.
    while (gSilenced)
        pause();
    fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

int badInput(const std::string& message) {
    sayError(message);
    return kExitBadInput;
}

int notWritten(const std::string& message) {
    sayError(message);
    return kExitNotWritten;
}

bool writeStandardOutput(const char* what, const std::string& text) {
    dump::OutputFile output;
    output.open("-", what);  // standard output is never refused
    output.write(text);      // a failed write is found by the commit
    const dump::Error error = output.commit();
    if (!error.ok())
        sayError(error.message);
    return error.ok();
}

int writeHelp(const std::string& text) {
    return writeStandardOutput("the help", text) ? kExitAnswered : kExitNotWritten;
}

}  // namespace mmutils::layout

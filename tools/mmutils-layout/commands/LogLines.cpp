#include "LogLines.h"

#include <stdio.h>

#include <android/log.h>

namespace mmutils::layout {
namespace {

bool gQuiet = false;

void gWriteToStderr(int priority, const char* tag, const char* message) {
    if (gQuiet)
        return;
    static constexpr char kPriorityLetters[] = "??VDIWEFS";
    const char letter = priority >= 0 && priority < static_cast<int>(sizeof(kPriorityLetters) - 1)
                            ? kPriorityLetters[priority]
                            : '?';
    fprintf(stderr, "%c/%s: %s\n", letter, tag != nullptr ? tag : "", message);
}

// The logger's type depends on the platform's liblog: Debian's host build passes the record and
// the text apart, the device's liblog one record that holds the text. Each form is a template,
// so that only the one the platform's type asks for is compiled. On a device the line also goes
// on to logd, which the installed logger replaces; on the host there is no logd.
template <typename Record>
void gLog(const Record* record, const char* message) {
    gWriteToStderr(record->priority, record->tag, message);
#ifdef __ANDROID__
    __android_log_logd_logger(record, message);
#endif
}

template <typename Record>
void gLog(const Record* record) {
    gWriteToStderr(record->priority, record->tag, record->message);
#ifdef __ANDROID__
    __android_log_logd_logger(record);
#endif
}

}  // namespace

void installLogger(bool quiet) {
    gQuiet = quiet;
    __android_log_set_logger(gLog);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

}  // namespace mmutils::layout

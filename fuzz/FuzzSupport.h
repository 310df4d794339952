// What the fuzz targets share: a check that fails as a crash, and a quiet log.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <android/log.h>

// A failed check is a crash the fuzzer records with its input.
#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
            abort();                                                               \
        }                                                                          \
    } while (0)

// The library's log lines are still formatted (so their arguments are checked) but not printed,
// unless MMUTILS_FUZZ_SHOW_LOG is set to look into a crash.
inline void gFuzzIgnoreLog(const struct __android_logger_data*, const char*) {}

inline void gFuzzQuietLog() {
    if (getenv("MMUTILS_FUZZ_SHOW_LOG") == nullptr)
        __android_log_set_logger(&gFuzzIgnoreLog);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

/*
 * What every part of mmutils-layout names alike: the program, its exit statuses, and where the
 * library's log level is set.
 */
#pragma once

namespace mmutils::layout {

constexpr char kProgramName[] = "mmutils-layout";
// The package's version; the build checks it against the project's.
constexpr char kToolVersion[] = "1.0.0";

enum ExitStatus {
    kExitAnswered = 0,    // every request answered, every file written
    kExitFailed = 1,      // a request failed, or the tool could not run its queries
    kExitBadInput = 2,    // nothing asked, nothing written
    kExitNotWritten = 3,  // an output could not be written whole
};

// The library reads this property once, when it is loaded.
constexpr char kLogLevelProperty[] = "debug.mmutils.gralloc.loglevel";
// On a host, the file the property stand-in keeps its properties in.
constexpr char kPropertyFileVariable[] = "MMUTILS_PROPERTY_FILE";
// The threads unpack and compare's --diff compress PNGs on, 1 to kMaxThreads; unset (or another
// value), every processor the tool may run on.
constexpr char kThreadsVariable[] = "MMUTILS_LAYOUT_THREADS";
constexpr unsigned kMaxThreads = 256;

}  // namespace mmutils::layout

/*
 * --loglevel: the library reads its log-level property once, when it is loaded, before the tool's
 * own code runs. So the tool sets the property and runs itself again.
 */
#pragma once

#include <stdint.h>

namespace mmutils::layout {

// Whether this process is the run that runWithLogLevel started.
bool isLogLevelRun();

// Sets the library's log-level property to logLevel, runs this program again with the same
// arguments, and restores the property's previous value when that run ends, however it ends.
// The run's exit status; 1 when it could not be run, ended by a signal, or the property could
// not be set or restored (one line on stderr).
int runWithLogLevel(char** argv, int32_t logLevel);

}  // namespace mmutils::layout

/*
 * Where the tool's and the library's log lines go: to the system log as usual (on a device,
 * logcat), and, unless quiet, to standard error as "P/tag: text".
 */
#pragma once

namespace mmutils::layout {

void installLogger(bool quiet);

}  // namespace mmutils::layout

/*
 * unpack and pack as the tool runs them: the arguments parsed, the layout taken from the library
 * or from a --layout file, then the command.
 */
#pragma once

#include <string>
#include <vector>

namespace mmutils::layout {

// args: the command and what follows it. The exit status; one line on standard error for
// anything but success.
int runDumpCommand(const std::vector<std::string>& args);

}  // namespace mmutils::layout

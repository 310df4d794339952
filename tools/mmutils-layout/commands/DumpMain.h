/*
 * The commands on dumps as the tool runs them (unpack, pack, guess, compare): the arguments
 * parsed, each dump's layout as the options choose it (ChosenLayout.h), then the command.
 */
#pragma once

#include <string>
#include <vector>

namespace mmutils::layout {

// Whether the first argument names one of the commands on dumps.
bool isDumpCommand(const std::string& argument);

// args: the command and what follows it. The exit status; one line on standard error for
// anything but success.
int runDumpCommand(const std::vector<std::string>& args);

// What --help says of the commands on dumps.
std::string dumpCommandsHelpText();

}  // namespace mmutils::layout

/*
 * The commands on dumps as the tool runs them (unpack, pack, guess, compare): the arguments
 * parsed, each dump's layout taken from the library or from a --layout file, then the command.
 */
#pragma once

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>

#include "LayoutArguments.h"

namespace mmutils::layout {

// Whether the first argument names one of the commands on dumps.
bool isDumpCommand(const std::string& argument);

// args: the command and what follows it. The exit status; one line on standard error for
// anything but success.
int runDumpCommand(const std::vector<std::string>& args);

// What --help says of the commands on dumps.
std::string dumpCommandsHelpText();

// The layout the argument names: the library's answer to its request, or its file, checked.
// kExitAnswered, or kExitBadInput with the line said (command names the command in it).
int layoutOf(const LayoutArgument& argument, const char* command, IGrallocHelper& helper,
             dump::Layout* pLayout);

}  // namespace mmutils::layout

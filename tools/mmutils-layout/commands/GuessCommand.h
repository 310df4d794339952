/*
 * guess as the tool runs it: the arguments parsed, the dump mapped, the dump library's guess, and
 * its report or layout document on standard output.
 */
#pragma once

#include <string>
#include <vector>

namespace mmutils::layout {

// args: "guess" and what follows it; helpText what --help prints. The exit status: 1 when no
// layout explains the dump.
int runGuess(const std::vector<std::string>& args, const std::string& helpText);

}  // namespace mmutils::layout

/*
 * compare as the tool runs it: the arguments parsed, each dump's layout taken as unpack takes
 * one, the dump library's comparison, and its report on standard output.
 */
#pragma once

#include <string>
#include <vector>

namespace mmutils::layout {

// args: "compare" and what follows it; helpText what --help prints. The exit status: 0 when the
// dumps are equal within the tolerance, 1 when they differ.
int runCompare(const std::vector<std::string>& args, const std::string& helpText);

}  // namespace mmutils::layout

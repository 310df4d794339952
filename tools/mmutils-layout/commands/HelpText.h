/*
 * What --help and --version print.
 */
#pragma once

#include <string>

#include <mmutils/IGrallocHelper.h>

#include "NameTables.h"

namespace mmutils::layout {

// The size of the request each named format is asked for, to group the names by its answer.
constexpr int32_t kHelpRequestWidth = 64;
constexpr int32_t kHelpRequestHeight = 48;

// The options, then the format names grouped by the status of a kHelpRequestWidth x
// kHelpRequestHeight request of each with usage 0 (asked of the library), the aliases, and the
// usage names.
std::string helpText(const NameTables& names, IGrallocHelper& helper);

// "mmutils-layout 1.0.0".
std::string versionText();

}  // namespace mmutils::layout

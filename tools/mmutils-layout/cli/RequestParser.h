/*
 * The command line of the layout command: turns the arguments into allocation requests and
 * options, or into one error, through the tool's command-line layer. No I/O and no library call:
 * the names it accepts come in through NameTables.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>

#include "LayoutOptions.h"
#include "NameTables.h"

namespace mmutils::layout {

struct Options {
    std::vector<GrallocAllocRequest> requests;  // empty when none was given: the built-in set
    // A layout to show instead of requests: described by the command line or a document.
    std::optional<LayoutChoice> shown;
    bool json = false;
    std::string svgPath;   // where to draw the answers; empty: no picture; "-": standard output
    bool showLog = false;  // the library's log lines on standard error
    bool help = false;
    bool version = false;
    std::optional<int32_t> logLevel;
};

// args excludes the program name. One request is --format and --size, with --usage (0 when not
// given), in any order, each at most once; several are each a --request FORMAT:WxH[:USAGE]; the
// two ways do not mix. A layout to show instead is --layout FILE, or one the command line
// describes (LayoutOptions.h). An option that takes one value may be given once. -v/--log and
// -q/--quiet: the last one given wins; without either, the log is shown when --loglevel is given.
// Parsing stops at the first error, and at --help or --version. kBadInput, one line; *pOptions is
// set only on success.
dump::Error parseArguments(const std::vector<std::string>& args, const NameTables& names,
                           Options* pOptions);

}  // namespace mmutils::layout

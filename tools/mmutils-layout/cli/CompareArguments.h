/*
 * The command line of compare, read through the tool's command-line layer:
 *   mmutils-layout compare LAYOUT DUMP [LAYOUT] DUMP [--tolerance N] [--diff FILE] [--json]
 * Each DUMP follows its own layout, given as unpack takes one (LayoutOptions.h); without a second,
 * the second DUMP has the first one's. The other options may stand anywhere.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <mmutils/dump/Error.h>

#include "LayoutOptions.h"
#include "NameTables.h"

namespace mmutils::layout {

struct CompareArguments {
    bool help = false;
    LayoutChoice layouts[2];
    std::string dumpPaths[2];
    uint32_t tolerance = 0;
    std::string diffPath;  // empty: no picture
    bool json = false;
};

// args: "compare" and what follows it. kBadInput, one line without the command's name.
dump::Error parseCompareArguments(const std::vector<std::string>& args, const NameTables& names,
                                  CompareArguments* pArguments);

// What --help says of compare.
std::string compareHelpText();

}  // namespace mmutils::layout

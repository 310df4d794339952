/*
 * The command line of guess, read through the tool's command-line layer:
 *   mmutils-layout guess [--format F] --size WxH [--json] DUMP
 * The DUMP may stand anywhere among the options.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include <mmutils/dump/Error.h>

#include "NameTables.h"

namespace mmutils::layout {

struct GuessArguments {
    bool help = false;
    std::optional<int32_t> format;  // none: every format with picture facts
    int32_t width = 0;
    int32_t height = 0;
    bool json = false;
    std::string dumpPath;
};

// args: "guess" and what follows it. kBadInput, one line without the command's name.
dump::Error parseGuessArguments(const std::vector<std::string>& args, const NameTables& names,
                                GuessArguments* pArguments);

// What --help says of guess.
std::string guessHelpText();

}  // namespace mmutils::layout

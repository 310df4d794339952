/*
 * The command lines of unpack and pack:
 *   mmutils-layout unpack LAYOUT [--y4m FILE] [--png FILE] [--raw FILE] [--jpeg FILE] DUMP
 *   mmutils-layout pack   LAYOUT (--raw FILE | --y4m FILE | --png FILE) [--fill BYTE] --output DUMP
 *   LAYOUT: --format F --size WxH [--usage U], or --layout ANSWER.json
 * Pure: the values of --format, --size and --usage are kept as given, for the request parser.
 */
#pragma once

#include <string>
#include <vector>

#include "DumpCommands.h"

namespace mmutils::layout {

struct DumpArguments {
    bool pack = false;
    bool help = false;
    std::string layoutPath;  // --layout; empty: a request
    std::string format;
    std::string size;
    std::string usage;
    std::string dumpPath;             // unpack's DUMP
    std::vector<FileArgument> files;  // unpack's outputs, pack's input
    uint8_t fill = 0;
    std::string outputPath;  // pack's --output
};

struct DumpParse {
    DumpArguments arguments;
    std::string error;  // one line; empty on success
    bool ok() const { return error.empty(); }
};

// Whether the first argument names one of the commands.
bool isDumpCommand(const std::string& argument);

// args: the command ("unpack" or "pack") and what follows it.
DumpParse parseDumpArguments(const std::vector<std::string>& args);

// What --help says of the two commands.
const char* dumpHelpText();

}  // namespace mmutils::layout

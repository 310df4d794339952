/*
 * The files unpack writes and pack reads, as the command line names them: each an output kind of
 * the dump library under the option that names it, with its lines in the help. The commands'
 * options, their checks, their same-file checks and their help are made from this table; a new
 * output kind is a row here (and its row in the dump library's table).
 */
#pragma once

#include <span>
#include <string>
#include <vector>

#include <mmutils/dump/Dump.h>

namespace mmutils::layout {

struct FileOption {
    const char* name;  // the option, without its dashes
    dump::OutputKind kind;
    const char* help;  // what unpack writes, for the help: lines indented past the option
};

std::span<const FileOption> fileOptions();
// What unpack writes and pack reads, in the order each command lists them.
std::vector<const FileOption*> unpackOutputs();
std::vector<const FileOption*> packInputs();

// A file option as given, with its path.
struct FileArgument {
    const FileOption* option;
    std::string path;
};

}  // namespace mmutils::layout

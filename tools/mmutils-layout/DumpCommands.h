/*
 * unpack and pack as the tool runs them: their files checked against the layout, the dump
 * library's run, and its errors said as the tool's lines and exit statuses. The files each
 * command takes are the rows of one table, the output kinds of the dump library under the
 * options that name them; the options, the checks, the same-file checks and the help's lines
 * about them are made from it.
 */
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

#include <mmutils/dump/Dump.h>

namespace mmutils::layout {

struct FileOption {
    const char* name;  // the option, without its dashes
    dump::OutputKind kind;
    const char* help;  // what it does, for the help: lines indented past the option
};

std::span<const FileOption> fileOptions();
// What unpack writes and pack reads, in the order the command lists them.
std::vector<const FileOption*> unpackOutputs();
std::vector<const FileOption*> packInputs();

struct FileArgument {
    const FileOption* option;
    std::string path;
};

// args: dumpPath and the outputs, as the command line gives them ("-": standard input and output).
int runUnpack(const dump::Layout& layout, const std::string& dumpPath,
              const std::vector<FileArgument>& outputs);
// inputs: the files to read, one of them; outputPath empty when none was given.
int runPack(const dump::Layout& layout, const std::vector<FileArgument>& inputs, uint8_t fill,
            const std::string& outputPath);

}  // namespace mmutils::layout

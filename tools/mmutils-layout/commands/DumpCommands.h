/*
 * unpack and pack as the tool runs them: their files (the rows of the table of file options)
 * checked against the layout, the dump library's run, and its errors said as the tool's lines
 * and exit statuses.
 */
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <mmutils/dump/Dump.h>

#include "DumpArguments.h"
#include "FileOptions.h"

namespace mmutils::layout {

// An error of the dump library about a file as the tool's line, and its exit status. label names
// the file as messages do: "dump 'P'", "--y4m 'P'".
int fileFailed(const dump::Error& error, const std::string& label);

// The threads to compress PNGs on: kThreadsVariable's whole number, else every processor.
unsigned pngThreadCount();

// dumpPath and the outputs as the command line gives them ("-": standard input and output);
// layoutPath: --layout's file, empty for a layout asked of the library or described.
int runUnpack(const dump::Layout& layout, const std::string& layoutPath,
              const std::string& dumpPath, const std::vector<FileArgument>& outputs,
              const PictureChoice& pictures = {});
// inputs: the files to read, one of them; outputPath empty when none was given.
int runPack(const dump::Layout& layout, const std::string& layoutPath,
            const std::vector<FileArgument>& inputs, uint8_t fill, const std::string& outputPath,
            const PictureChoice& pictures = {});

}  // namespace mmutils::layout

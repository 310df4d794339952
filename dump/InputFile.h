// An input file opened for reading, or standard input for "-": what the readers of layouts, Y4M
// streams and PNG pictures open their files with.
#pragma once

#include <stdio.h>

#include <string>

#include <mmutils/dump/Error.h>

namespace mmutils::dump {

// kCannotRead with the reason, "it is a folder" for a folder. *pIsStream: whether it is no
// regular file (a pipe, a terminal), which no size bounds.
Error openInput(const std::string& path, FILE** ppStream, bool* pIsStream);

}  // namespace mmutils::dump

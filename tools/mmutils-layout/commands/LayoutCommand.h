/*
 * The tool's own command: the layouts of the requests on the command line, or of the built-in
 * ones, as a table, a JSON document or a picture.
 */
#pragma once

#include <string>

namespace mmutils::layout {

// argv[0] is the program; the exit status. moreHelp: what --help says after the command's own
// text, of the tool's other commands.
int runLayout(int argc, char** argv, const std::string& moreHelp);

}  // namespace mmutils::layout

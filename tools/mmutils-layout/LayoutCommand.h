/*
 * The tool's own command: the layouts of the requests on the command line, or of the built-in
 * ones, as a table, a JSON document or a picture.
 */
#pragma once

namespace mmutils::layout {

// argv[0] is the program; the exit status.
int runLayout(int argc, char** argv);

}  // namespace mmutils::layout

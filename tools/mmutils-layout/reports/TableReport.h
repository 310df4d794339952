/*
 * The answers as a table for people.
 */
#pragma once

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>

namespace mmutils::layout {

// Per request: the request, the status (on a failure, what it means) and reported format and
// size, and a table of planes with offsetInBytes, sizeInBytes, rowStrideInBytes, the rows they
// make, and (from the format's facts) the components and the picture's rows and bytes per row;
// then what the planes hold in words, and the gaps between planes and after the last. A
// described layout (an answer without a request) gives its format and size instead of the
// request and status. Ends with a count of answered and failed requests, where there are any.
std::string renderTable(const std::vector<dump::Answer>& answers);

// A layout's table of planes as renderTable writes it, indented as in an answer, the note of
// what the planes hold and any size that is no whole number of rows below it.
void appendPlaneTable(std::string* pOut, const dump::Layout& layout);

}  // namespace mmutils::layout

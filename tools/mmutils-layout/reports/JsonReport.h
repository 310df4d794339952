/*
 * The answers as one JSON document for scripts.
 */
#pragma once

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>

namespace mmutils::layout {

// The dump library's layout document of the answers (dump::answersJson): the document unpack
// and pack read a layout from.
std::string renderJson(const std::vector<dump::Answer>& answers);

}  // namespace mmutils::layout

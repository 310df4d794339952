/*
 * The layout a command's options choose (LayoutOptions.h), made: asked of the library, described,
 * or read from its document, each fault said in the tool's words.
 */
#pragma once

#include <string>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>

#include "LayoutOptions.h"

namespace mmutils::layout {

// kExitAnswered with the layout, or the fault said in one line and kExitBadInput. prefix begins
// the lines of a request's and a description's faults ("unpack: ", or empty).
int chosenLayout(const LayoutChoice& choice, const std::string& prefix, IGrallocHelper& helper,
                 dump::Layout* pLayout);

}  // namespace mmutils::layout

/*
 * What a run without requests answers: the requests camera and media code makes most.
 */
#pragma once

#include <vector>

#include <mmutils/IGrallocHelper.h>

namespace mmutils::layout {

std::vector<GrallocAllocRequest> builtInRequests();

}  // namespace mmutils::layout

/*
 * compare's report for people: the two dumps, the family they were compared as, a row per frame
 * and component (PSNR, the largest difference, how many samples differ, the first that does),
 * the same over every frame, and the verdict.
 */
#pragma once

#include <string>

#include <mmutils/dump/Compare.h>

namespace mmutils::layout {

// The names as messages echo them.
std::string renderComparison(const dump::Comparison& comparison, const dump::Layout& a,
                             const std::string& nameA, const dump::Layout& b,
                             const std::string& nameB);

}  // namespace mmutils::layout

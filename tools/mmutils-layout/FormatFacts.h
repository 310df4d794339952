/*
 * What the tool knows of each named pixel format that the library does not answer: other names
 * people call it by, and what each plane holds. The library's answer says how many planes a
 * buffer has, how many bytes each and how far apart its rows are; these facts say which
 * components those bytes carry and how much of each row is picture.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>

namespace mmutils::layout {

constexpr size_t kMaxFactPlanes = 3;
constexpr size_t kMaxAliases = 2;

// A plane's picture: ceil(width / horizontalDivisor) samples of bytesPerSample bytes per row, and
// ceil(height / verticalDivisor) rows.
struct PlaneFacts {
    const char* components = nullptr;  // "Y", "CrCb" (interleaved, Cr first), "RGBA", ...
    uint32_t horizontalDivisor = 1;
    uint32_t verticalDivisor = 1;
    uint32_t bytesPerSample = 1;
};

struct FormatFacts {
    int32_t format = 0;
    const char* aliases[kMaxAliases] = {};   // unused entries are null
    PlaneFacts planes[kMaxFactPlanes] = {};  // in memory order; unused entries have no components
    const char* note = nullptr;  // what the planes hold in words, or why there are no facts
};

// Every format the tool has facts of, ascending code: the codes the library names.
std::span<const FormatFacts> allFormatFacts();

// The row of a format, or null for a code the tool has no row for.
const FormatFacts* findFormatFacts(int32_t format);

// How many planes the row has facts of (0: none).
size_t factPlaneCount(const FormatFacts& facts);

}  // namespace mmutils::layout

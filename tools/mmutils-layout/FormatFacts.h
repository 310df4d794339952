/*
 * What the tool knows of each named pixel format beyond the library's answer: other names people
 * call it by, whether the library has a plane rule for it, and what each plane holds. The
 * library's records say how many bytes a plane has and how far apart its rows are; these facts
 * say which components those bytes carry and how much of each row is picture.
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
    const char* aliases[kMaxAliases] = {};  // unused entries are null
    bool hasPlaneRule = false;              // false: every request of it is NAME_NOT_FOUND
    size_t planeCount = 0;                  // 0: no per-plane facts
    PlaneFacts planes[kMaxFactPlanes] = {};
    const char* note = nullptr;  // what the planes hold in words, or why there are no facts
};

// Every named format, ascending code.
std::span<const FormatFacts> allFormatFacts();

// The row of a format, or null for a code the library does not name.
const FormatFacts* findFormatFacts(int32_t format);

// One plane as the tool reads it: the library's size and stride, the rows they make, and the
// picture within them when the format's facts are known.
struct PlaneReading {
    uint64_t rows = 0;                  // sizeInBytes / rowStrideInBytes (0 for a zero stride)
    uint64_t remainderInBytes = 0;      // what is left over past the last whole row
    const PlaneFacts* facts = nullptr;  // null: the picture within the plane is not known
    uint64_t pictureRows = 0;
    uint64_t pictureBytesPerRow = 0;
};

PlaneReading readPlane(const FormatFacts* format, size_t index, uint64_t sizeInBytes,
                       uint64_t rowStrideInBytes, int32_t width, int32_t height);

// The facts of the reported format when they can be applied to planeCount planes, else null.
const FormatFacts* factsForPlanes(int32_t format, size_t planeCount);

}  // namespace mmutils::layout

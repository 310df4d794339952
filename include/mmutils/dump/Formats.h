/*
 * What the dump library knows of each named pixel format that the gralloc library does not
 * answer: other names people call it by, and what each plane holds. The library's answer says
 * how many planes a buffer has, how many bytes each and how far apart its rows are; these facts
 * say which samples those bytes carry, in which order, and how much of each row is picture.
 * Every reader and writer of pictures follows them: adding a format is a row of the table.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <string>

#pragma GCC visibility push(default)

namespace mmutils::dump {

constexpr size_t kMaxPlanes = 3;
constexpr size_t kMaxGroupSamples = 4;
constexpr size_t kMaxAliases = 2;

// What a sample carries.
enum class Component : uint8_t {
    kNone,  // an unused entry
    kY,
    kCb,
    kCr,
    kR,
    kG,
    kB,
    kA,
    kRaw,  // a sensor sample, of no colour of its own
};

// A plane's samples come in groups of the same shape, one after another along a row: a group
// covers horizontalDivisor pixels across and verticalDivisor rows down, and holds its samples in
// memory order, each bytesPerSample bytes (little-endian when more than one) of which
// bitsPerSample are significant, shiftBits above the lowest. NV21's chroma plane: groups of Cr
// then Cb, each covering 2x2 pixels; YUYV's one plane: groups of Y Cb Y Cr, each covering 2x1;
// P010's luma: one 16-bit sample a pixel, its 10 bits the highest (shiftBits 6).
// Packed samples (packedLowBits not 0, Android's RAW10 and RAW12): each sample's high 8 bits are
// a byte of its own (bytesPerSample 1), the group's samples one after another, and then their low
// packedLowBits bits share the bytes after them, sample i's at bit packedLowBits * i.
struct PlaneFacts {
    Component samples[kMaxGroupSamples] = {};  // unused entries kNone
    uint32_t horizontalDivisor = 1;
    uint32_t verticalDivisor = 1;
    uint32_t bytesPerSample = 1;
    uint32_t bitsPerSample = 8;
    uint32_t shiftBits = 0;
    uint32_t packedLowBits = 0;
};

struct FormatFacts {
    int32_t format = 0;
    // The table's own name, for a code the gralloc library does not name (NV12, say); null for the
    // codes it names, which go by the library's names.
    const char* name = nullptr;
    const char* aliases[kMaxAliases] = {};  // unused entries are null
    PlaneFacts planes[kMaxPlanes] = {};     // in memory order; unused entries have no samples
    bool byteStream = false;                // one plane of bytes without rows (a JPEG, say)
    // The library has no plane rule for the format: its layouts are described, by a layout
    // document or the tool's command line, tight where the description says nothing.
    bool describedOnly = false;
    const char* note = nullptr;  // what the planes hold in words, or why there are no facts
};

// Every format the table has a row for, ascending code: the codes the gralloc library names, and
// those only described by a layout.
std::span<const FormatFacts> allFormatFacts();

// The row of a format, or null for a code the table has no row for.
const FormatFacts* findFormatFacts(int32_t format);

// How many planes the row has facts of (0: none); how many samples a group of a plane holds,
// and in how many bytes.
size_t factPlaneCount(const FormatFacts& facts);
size_t sampleCount(const PlaneFacts& facts);
uint64_t groupBytes(const PlaneFacts& facts);

// A group's samples named in memory order: "Y", "CrCb", "YCbYCr", "RGBA", each followed by its
// bits when they are not 8 (P010's "Y10" and "Cb10Cr10"). Sensor samples, having no colour to be
// named by, are named once by their bits: "RAW16", "RAW10".
std::string componentsText(const PlaneFacts& facts);

// The picture a plane with these facts holds for a width x height buffer (both at least 1):
// ceil(height / verticalDivisor) rows of ceil(width / horizontalDivisor) groups.
struct PlanePicture {
    uint64_t rows = 0;
    uint64_t bytesPerRow = 0;
};
PlanePicture planePicture(const PlaneFacts& facts, int32_t width, int32_t height);

}  // namespace mmutils::dump

#pragma GCC visibility pop

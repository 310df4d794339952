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

// How the samples of a picture lie in its planes, for unpack and pack.
enum class SampleArrangement {
    kNone,             // no picture to unpack (BLOB, formats without plane facts)
    kLumaThenCrCb,     // plane 0 Y, plane 1 Cr and Cb interleaved at half width and height
    kLumaCrCbPlanes,   // plane 0 Y, plane 1 Cr, plane 2 Cb, each at half width and height
    kLumaChromaPairs,  // one plane, Y Cb Y Cr for each two pixels
    kLuma,             // one plane, a luma byte per pixel
    kLuma16,           // one plane, a 16-bit little-endian sample per pixel
    kRgba,             // one plane, R G B A bytes per pixel
    kBgra,             // one plane, B G R A bytes per pixel
    kRgb,              // one plane, R G B bytes per pixel
};

// What unpack and pack make of a format's picture.
struct PictureFacts {
    SampleArrangement arrangement = SampleArrangement::kNone;
    const char* y4mColourSpace = nullptr;  // the Y4M C parameter; null: not a Y4M picture
    const char* tightName = nullptr;       // the tight frame as other tools name it
    bool isYuv = false;                    // a PNG of it is converted to RGB
};

struct FormatFacts {
    int32_t format = 0;
    const char* aliases[kMaxAliases] = {};   // unused entries are null
    PlaneFacts planes[kMaxFactPlanes] = {};  // in memory order; unused entries have no components
    PictureFacts picture = {};
    const char* note = nullptr;  // what the planes hold in words, or why there are no facts
};

// Every format the tool has facts of, ascending code: the codes the library names.
std::span<const FormatFacts> allFormatFacts();

// The row of a format, or null for a code the tool has no row for.
const FormatFacts* findFormatFacts(int32_t format);

// The picture facts of a format unpack and pack take, or null (BLOB, formats without facts).
const PictureFacts* findPictureFacts(int32_t format);

// The picture a plane with these facts holds for a width x height buffer (both at least 1).
struct PlanePicture {
    uint64_t rows = 0;
    uint64_t bytesPerRow = 0;
};
PlanePicture planePicture(const PlaneFacts& facts, int32_t width, int32_t height);

// How many planes the row has facts of (0: none).
size_t factPlaneCount(const FormatFacts& facts);

}  // namespace mmutils::layout

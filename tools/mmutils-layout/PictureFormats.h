/*
 * How unpack and pack read the picture of each format they take: how its samples are arranged in
 * the planes, what a Y4M file calls it, and what the tight form is called by other tools. The
 * plane facts (FormatFacts) say how many bytes of each row and how many rows are picture; this
 * says what the converters do with them.
 */
#pragma once

#include <stdint.h>

namespace mmutils::layout {

enum class SampleArrangement {
    kLumaThenCrCb,     // plane 0 Y, plane 1 Cr and Cb interleaved at half width and height
    kLumaCrCbPlanes,   // plane 0 Y, plane 1 Cr, plane 2 Cb, each at half width and height
    kLumaChromaPairs,  // one plane, Y Cb Y Cr for each two pixels
    kLuma,             // one plane, a luma byte per pixel
    kLuma16,           // one plane, a 16-bit little-endian sample per pixel
    kRgba,             // one plane, R G B A bytes per pixel
    kBgra,             // one plane, B G R A bytes per pixel
    kRgb,              // one plane, R G B bytes per pixel
};

struct PictureFormat {
    int32_t format = 0;
    SampleArrangement arrangement = SampleArrangement::kLuma;
    const char* y4mColourSpace = nullptr;  // the Y4M C parameter; null: not a Y4M picture
    const char* tightName = nullptr;       // the tight frame as other tools name it
    bool isYuv = false;                    // a PNG of it is converted to RGB
};

// The row of a format the tool unpacks into pictures, or null (BLOB, formats without facts).
const PictureFormat* findPictureFormat(int32_t format);

}  // namespace mmutils::layout

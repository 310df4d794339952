/*
 * A picture's Y, Cb and Cr as planes of their own, one byte a sample (or a 16-bit little-endian
 * word, its bits the lowest): what Y4M streams hold and what libyuv converts to RGB. Made from
 * any layout whose planes the format table describes, whether its chroma is interleaved, in
 * planes of its own, or packed with the luma, by reading each plane's group of samples.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <libyuv/convert_argb.h>

#include <mmutils/dump/Layout.h>

namespace mmutils::dump {

// A picture's count of chroma samples across or down, rounded up: an odd width still has its
// last column's chroma.
inline uint64_t divideRoundingUp(int32_t value, uint64_t divisor) {
    return (static_cast<uint64_t>(value) + divisor - 1) / divisor;
}

// A size or stride as libyuv takes it; layouts are bounded far below INT_MAX.
inline int libyuvInt(uint64_t value) {
    return static_cast<int>(value);
}

// libyuv's conversions of a planar picture to R G B bytes (its RGB24, given Cr for its U and Cb
// for its V and the matching mirrored constants), from 8-bit samples, and to R G B A bytes from
// 10-bit samples in 16-bit words.
using ToRgb = int (*)(const uint8_t* y, int yStride, const uint8_t* u, int uStride,
                      const uint8_t* v, int vStride, uint8_t* rgb, int rgbStride,
                      const libyuv::YuvConstants* constants, int width, int height);
using ToRgbaOf16 = int (*)(const uint16_t* y, int yStride, const uint16_t* u, int uStride,
                           const uint16_t* v, int vStride, uint8_t* rgba, int rgbaStride,
                           const libyuv::YuvConstants* constants, int width, int height);

// A planar form: how far chroma is subsampled against luma (divisors 0: luma alone) and how
// many bits a sample has, and what each writer makes of it.
struct PlanarForm {
    uint32_t horizontalDivisor;
    uint32_t verticalDivisor;
    uint32_t bitsPerSample;      // 8 in a byte; more in a 16-bit little-endian word, the lowest
    const char* y4mColourSpace;  // the C parameter a Y4M stream of it carries
    // C parameters read as this one: they differ only in where chroma sits between the luma
    // samples, which the planes do not record.
    const char* y4mAlsoRead[3];
    ToRgb toRgb;            // 8-bit YUV
    ToRgbaOf16 toRgbaOf16;  // YUV of more bits
};

struct ComponentPlane {
    Component component = Component::kNone;
    uint64_t width = 0;             // samples
    uint64_t height = 0;            // rows: of the whole picture, or of the rows asked for
    uint64_t verticalDivisor = 1;   // the picture's rows one row covers
    uint64_t firstRow = 0;          // where the rows asked for start among the component's rows
    const uint8_t* data = nullptr;  // the first row
    uint64_t strideInBytes = 0;
};

struct PlanarPicture {
    size_t count = 0;  // 3 (Y, Cb, Cr), 1 (Y alone, grey), 0: the layout has no planar form
    ComponentPlane planes[3];
    const PlanarForm* form = nullptr;
    uint32_t bytesPerSample = 1;  // 2 for samples of more than 8 bits

    // The planes without padding, one after another.
    uint64_t sizeInBytes() const;
};

// The planar form of a layout's picture, its planes' data not set: Y with Cb and Cr, or Y
// alone, at a form of the table. count 0 for every other picture (RGB, sensor samples, packed
// samples, a subsampling or depth the table lacks).
PlanarPicture planarShape(const Layout& layout);

// The planar shape of rows firstRow to firstRow + rowCount - 1 of the picture alone: each
// component's rows that cover them.
PlanarPicture planarRows(const Layout& layout, uint64_t firstRow, uint64_t rowCount);

// The planar shape with each plane at its place in tight (sizeInBytes() bytes), in the order Y,
// Cb, Cr, at a stride of its width.
PlanarPicture tightComponents(const Layout& layout, const uint8_t* tight);

// The components of a buffer of a layout with a planar form. A component that is a plane of
// the buffer by itself is pointed at in the buffer; the others are split into tight (which holds
// sizeInBytes() bytes), each at its place in the order Y, Cb, Cr, at a stride of its width.
PlanarPicture splitComponents(const Layout& layout, const uint8_t* buffer, uint8_t* tight);

// The same for the rows of planarRows(layout, firstRow, rowCount) alone, tight holding their
// sizeInBytes(): what a conversion of a strip of rows needs, without a whole picture's memory.
PlanarPicture splitComponentRows(const Layout& layout, const uint8_t* buffer, uint64_t firstRow,
                                 uint64_t rowCount, uint8_t* tight);

// The inverse: the components into the buffer's planes. Only the bytes that hold samples are
// written; padding, and samples a plane holds past the picture's width, are left as they are.
void mergeComponents(const Layout& layout, const PlanarPicture& picture, uint8_t* buffer);

}  // namespace mmutils::dump

/*
 * Copies a layout's planes between a padded buffer and a tight frame. In the buffer each plane is
 * found by its own offset and stride; in the tight frame its place follows from the sizes of the
 * planes before it, so both directions must walk layout.planes in the same order.
 */
#include "TightFrame.h"

#include <string.h>

namespace mmutils::dump {
namespace {

// Copies rows of bytesPerRow from one stride to another; one copy when both are tight.
void gCopyRows(const uint8_t* from, uint64_t fromStride, uint8_t* to, uint64_t toStride,
               uint64_t rows, uint64_t bytesPerRow) {
    if (fromStride == bytesPerRow && toStride == bytesPerRow) {
        memcpy(to, from, rows * bytesPerRow);
        return;
    }
    for (uint64_t row = 0; row < rows; ++row)
        memcpy(to + row * toStride, from + row * fromStride, bytesPerRow);
}

}  // namespace

void copyPlaneToTight(const uint8_t* buffer, const Plane& plane, uint8_t* tight) {
    gCopyRows(buffer + plane.offsetInBytes, plane.rowStrideInBytes, tight, plane.pictureBytesPerRow,
              plane.pictureRows, plane.pictureBytesPerRow);
}

void copyPlaneToBuffer(const uint8_t* tight, const Plane& plane, uint8_t* buffer) {
    gCopyRows(tight, plane.pictureBytesPerRow, buffer + plane.offsetInBytes, plane.rowStrideInBytes,
              plane.pictureRows, plane.pictureBytesPerRow);
}

void copyToTight(const Layout& layout, const uint8_t* buffer, uint8_t* tight) {
    for (const Plane& plane : layout.planes) {
        copyPlaneToTight(buffer, plane, tight);
        // A first plane of 2 rows of 4 bytes puts the second at byte 8.
        tight += plane.pictureRows * plane.pictureBytesPerRow;
    }
}

void copyToBuffer(const Layout& layout, const uint8_t* tight, uint8_t fill, uint8_t* buffer) {
    // Filling comes first, since it covers the whole buffer; the copies then overwrite just the
    // picture bytes.
    memset(buffer, fill, layout.bufferSizeInBytes);
    for (const Plane& plane : layout.planes) {
        copyPlaneToBuffer(tight, plane, buffer);
        tight += plane.pictureRows * plane.pictureBytesPerRow;
    }
}

}  // namespace mmutils::dump

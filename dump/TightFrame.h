/*
 * A buffer's picture without its padding: each plane's picture rows, plane after plane, as
 * other tools read a raw frame of the format (nv21, yuyv422, rgba, ...).
 */
#pragma once

#include <stdint.h>

#include <mmutils/dump/Layout.h>

namespace mmutils::dump {

// One plane's picture rows, from the buffer to tight (pictureRows * pictureBytesPerRow bytes)
// and back; the padding of the buffer is not touched.
void copyPlaneToTight(const uint8_t* buffer, const Plane& plane, uint8_t* tight);
void copyPlaneToBuffer(const uint8_t* tight, const Plane& plane, uint8_t* buffer);

// buffer holds layout.bufferSizeInBytes bytes, tight layout.tightFrameSizeInBytes.
void copyToTight(const Layout& layout, const uint8_t* buffer, uint8_t* tight);

// The inverse: every byte of the buffer outside the picture is fill.
void copyToBuffer(const Layout& layout, const uint8_t* tight, uint8_t fill, uint8_t* buffer);

}  // namespace mmutils::dump

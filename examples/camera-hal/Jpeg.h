/*
 * JPEG streams of YCbCr pictures through libjpeg, for both sides of the capture pipeline: rows of
 * Y, Cb, Cr samples for each pixel in and out, failures as statuses.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <utils/Errors.h>

namespace camerahal {

// Compresses width x height pixels of Y, Cb, Cr (three bytes each, rows back to back) into *pOut.
// UNKNOWN_ERROR when libjpeg fails; *pOut is then left as it was.
android::status_t compressJpeg(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                               int quality, std::vector<uint8_t>* pOut);

// Decodes a JPEG stream into pixels of Y, Cb, Cr and its size. BAD_VALUE for a stream libjpeg
// cannot read; the outputs are then left as they were.
android::status_t decompressJpeg(const uint8_t* data, size_t sizeInBytes,
                                 std::vector<uint8_t>* pPixels, uint32_t* pWidth,
                                 uint32_t* pHeight);

}  // namespace camerahal

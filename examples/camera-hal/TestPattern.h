/*
 * The picture the sensor draws into every frame, smooth enough for a JPEG to keep it closely:
 * both the HAL and its tests compute it, so a reader can check every sample it finds.
 */
#pragma once

#include <stdint.h>

namespace camerahal {

// Luma at (x, y) of a width x height frame; chroma at chroma sample (x, y), half the size.
inline uint8_t patternY(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        uint32_t frameNumber) {
    return static_cast<uint8_t>(16 + (x + 2 * y) * 200 / (width + 2 * height) + frameNumber % 16);
}
inline uint8_t patternCb(uint32_t x, uint32_t /*y*/, uint32_t width, uint32_t frameNumber) {
    return static_cast<uint8_t>(64 + x * 128 / ((width + 1) / 2) + frameNumber % 8);
}
inline uint8_t patternCr(uint32_t /*x*/, uint32_t y, uint32_t height, uint32_t frameNumber) {
    return static_cast<uint8_t>(192 - y * 128 / ((height + 1) / 2) - frameNumber % 8);
}

}  // namespace camerahal

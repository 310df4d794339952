/*
 * Allocates an NV21 buffer and fills it with a picture computed from sample position and frame
 * number. produce() writes through the pointers, strides and step that the YCbCr lock returns, so
 * it assumes no padding or chroma order of its own.
 */
#include "FrameProducer.h"

#include <system/graphics.h>

namespace camera {

// The sum wraps modulo 256: x 200, y 20, frame 7 gives 200 + 60 + 49 = 309, stored as 53.
uint8_t lumaAt(uint32_t x, uint32_t y, uint32_t frameNumber) {
    return static_cast<uint8_t>(x + 3 * y + 7 * frameNumber);
}

uint8_t crAt(uint32_t x, uint32_t y, uint32_t frameNumber) {
    return static_cast<uint8_t>(5 * x + y + frameNumber + 0x40);
}

uint8_t cbAt(uint32_t x, uint32_t y, uint32_t frameNumber) {
    return static_cast<uint8_t>(x + 11 * y + 3 * frameNumber + 0x80);
}

FrameProducer::FrameProducer(uint32_t width, uint32_t height)
    : mBuffer(new android::GraphicBuffer(width, height, HAL_PIXEL_FORMAT_YCrCb_420_SP, 1, kUsage,
                                         "camera preview")) {}

android::status_t FrameProducer::produce(uint32_t frameNumber) {
    android_ycbcr ycbcr{};
    // A failed lock returns with nothing drawn and no unlock owed.
    const android::status_t status = mBuffer->lockYCbCr(GRALLOC_USAGE_SW_WRITE_OFTEN, &ycbcr);
    if (status != android::NO_ERROR)
        return status;
    const uint32_t width = mBuffer->getWidth();
    const uint32_t height = mBuffer->getHeight();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(ycbcr.y) + y * ycbcr.ystride;
        for (uint32_t x = 0; x < width; ++x)
            row[x] = lumaAt(x, y, frameNumber);
    }
    // Whatever the chroma layout, the lock says where each sample goes.
    for (uint32_t y = 0; y < (height + 1) / 2; ++y) {
        uint8_t* crRow = static_cast<uint8_t*>(ycbcr.cr) + y * ycbcr.cstride;
        uint8_t* cbRow = static_cast<uint8_t*>(ycbcr.cb) + y * ycbcr.cstride;
        for (uint32_t x = 0; x < (width + 1) / 2; ++x) {
            crRow[x * ycbcr.chroma_step] = crAt(x, y, frameNumber);
            cbRow[x * ycbcr.chroma_step] = cbAt(x, y, frameNumber);
        }
    }
    return mBuffer->unlock();
}

}  // namespace camera
